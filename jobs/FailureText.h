// Why a file failed, said so that a user can read it: a Chinese reason from a table of the
// libraries' common messages (a generic sentence for the rest), then the library's own words.
#pragma once

#include <string>

namespace jobs {

// The Chinese reason for a library or engine message; the generic sentence when the table has
// none. A message that is Chinese already is its own reason.
std::string FailureReason(const std::string& message);
// "<reason>（<message>）", or the message alone when it is Chinese already.
std::string FailureText(const std::string& message);

}  // namespace jobs
