// Where failed writes of the program's own files (settings file, output and snapshot folders,
// snapshots) are told. Nothing here shows anything: the application installs a sink that shows
// the failures to the user; without one they are dropped (the command line reports its own).
#pragma once

#include <functional>
#include <string>

namespace platform {

// `path` is the file or folder that could not be written or made, `reason` a Chinese text.
using TWriteFailureSink = std::function<void(const std::string& path, const std::string& reason)>;

// Installs the sink; an empty one drops failures again. Returns the sink it replaces.
TWriteFailureSink SetWriteFailureSink(TWriteFailureSink sink);

void ReportWriteFailure(const std::string& path, const std::string& reason);
// The reason as WriteErrorText(error).
void ReportWriteFailure(const std::string& path, int error);

// An errno value as a short Chinese text, e.g. EACCES -> "没有写入权限".
std::string WriteErrorText(int error);

}  // namespace platform
