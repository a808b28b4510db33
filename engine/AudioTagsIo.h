// What the tag writers of each container share: reading and writing at an offset, replacing a
// range of a file in place, and the Vorbis comment list (FLAC and Ogg). Internal to
// engine/AudioTags*.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/AudioTags.h"

namespace audiotags {

struct TFd {
  int Fd;
  ~TFd();
};

std::string SysError(const std::string& path);
bool ReadAt(int fd, void* buffer, size_t size, off_t at);
bool WriteAt(int fd, const void* buffer, size_t size, off_t at);
// Replaces `oldSize` bytes at `at` by `bytes`, moving what follows when the size differs, then
// syncs the file.
bool ReplaceRange(int fd, off_t at, size_t oldSize, const std::vector<uint8_t>& bytes);

// Tag names compare case-insensitively.
bool SameKey(const std::string& a, const std::string& b);
bool Replaced(const std::string& key, const TTagList& tags);

void PutLE32(std::vector<uint8_t>& out, uint32_t v);
void PutBE(std::vector<uint8_t>& out, uint64_t v, int bytes);
uint32_t LE32(const uint8_t* p);
uint64_t BE(const uint8_t* p, int bytes);

// A Vorbis comment list (vendor, count, "KEY=value" fields) parsed from `d` at `*at`; `*at`
// moves past it. False when it runs over the end.
bool ParseVorbisComment(const std::vector<uint8_t>& d, size_t* at, std::string* vendor,
                        TTagList* tags);
std::vector<uint8_t> VorbisComment(const std::string& vendor, const TTagList& tags);
// The old tags without those `tags` replace, then `tags`.
TTagList MergedTags(const TTagList& old, const TTagList& tags);

// The writers of each container, on an open file.
std::string WriteOggTags(int fd, const std::string& path, const TTagList& tags);
std::string WriteMp4Tags(int fd, const std::string& path, const TTagList& tags);
// The kind of an Ogg file: OggVorbis, OggOpus or None (another codec, several streams).
TTagFile OggTagFile(int fd);

}  // namespace audiotags
