// File names handed to the libraries. Names here are UTF-8 bytes, which the libraries take as
// they are; what remains is keeping protocol names apart from local files and the length limit.
#pragma once

#include <string>

constexpr size_t kMaxLibFileName = 2047;

// The name to give the library: protocol addresses ("http:", "rtp:", "udp:", ...) unchanged
// unless a local file of that name exists,
// a "unicode:utf8:" name decoded to the plain name, a local name whose first part contains a
// colon prefixed with "file:" so it is not taken for a protocol. Throws FFmpegException for
// names longer than 2047 bytes.
std::string ToLibFileName(const std::string& name);

// The name to give the library for a local file, whatever the name looks like: always through
// the file protocol. Throws as ToLibFileName.
std::string ToLocalLibFileName(const std::string& name);

// Why a local input name cannot be read as a file: "" for a regular file, a folder, a missing
// file or a protocol address; "<name>: 不是普通文件（命名管道）" and the like for a FIFO,
// socket or device, whose reads may wait forever.
std::string NonRegularInputReason(const std::string& name);

// True when the library reads `name` through a protocol other than the local file one (its
// reads can stall on a network: they get a timeout).
bool IsProtocolInput(const std::string& name);

// The I/O timeout of protocol inputs, microseconds (the libraries' "rw_timeout").
constexpr long long kProtocolTimeoutUs = 10'000'000;

// A name stored in a library context back to the user's name: "unicode:utf8:" and "file:"
// prefixes removed.
std::string FromLibFileName(const std::string& name);
