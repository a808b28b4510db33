#include "engine/AudioTags.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Room left for later tags (album gain) when a block has to grow.
constexpr size_t kSparePadding = 4096;
constexpr size_t kChunk = 1 << 20;

struct TFd {
  int Fd;
  ~TFd() {
    if (Fd >= 0) close(Fd);
  }
};

std::string SysError(const std::string& path) {
  return path + ": " + strerror(errno);
}

bool ReadAt(int fd, void* buffer, size_t size, off_t at) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, at);
    if (n <= 0) return false;
    p += n, at += n, size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAt(int fd, const void* buffer, size_t size, off_t at) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, at);
    if (n <= 0) return false;
    p += n, at += n, size -= static_cast<size_t>(n);
  }
  return true;
}

// Replaces the first `oldSize` bytes of the file by `head`, moving the rest when the size
// differs.
bool ReplaceHead(int fd, size_t oldSize, const std::vector<uint8_t>& head) {
  const off_t fileSize = lseek(fd, 0, SEEK_END);
  if (fileSize < static_cast<off_t>(oldSize)) return false;
  const off_t tail = fileSize - static_cast<off_t>(oldSize);
  const off_t shift = static_cast<off_t>(head.size()) - static_cast<off_t>(oldSize);
  std::vector<uint8_t> chunk(kChunk);
  if (shift > 0) {
    // From the end backwards, so nothing is overwritten before it moved.
    for (off_t done = 0; done < tail;) {
      const size_t n = static_cast<size_t>(std::min<off_t>(kChunk, tail - done));
      const off_t from = fileSize - done - static_cast<off_t>(n);
      if (!ReadAt(fd, chunk.data(), n, from) || !WriteAt(fd, chunk.data(), n, from + shift))
        return false;
      done += static_cast<off_t>(n);
    }
  } else if (shift < 0) {
    for (off_t done = 0; done < tail;) {
      const size_t n = static_cast<size_t>(std::min<off_t>(kChunk, tail - done));
      const off_t from = static_cast<off_t>(oldSize) + done;
      if (!ReadAt(fd, chunk.data(), n, from) || !WriteAt(fd, chunk.data(), n, from + shift))
        return false;
      done += static_cast<off_t>(n);
    }
    if (ftruncate(fd, fileSize + shift) != 0) return false;
  }
  return WriteAt(fd, head.data(), head.size(), 0) && fsync(fd) == 0;
}

bool SameKey(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

bool Replaced(const std::string& key, const TTagList& tags) {
  for (const auto& t : tags)
    if (SameKey(t.first, key)) return true;
  return false;
}

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutBE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t LE32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// --- FLAC

struct TFlacBlock {
  int Type;
  std::vector<uint8_t> Data;
};

// The metadata blocks and the offset of the first audio frame; false when no FLAC.
bool ReadFlacBlocks(int fd, std::vector<TFlacBlock>& blocks, size_t* end) {
  uint8_t header[4];
  if (!ReadAt(fd, header, 4, 0) || memcmp(header, "fLaC", 4) != 0) return false;
  off_t at = 4;
  for (bool last = false; !last;) {
    if (!ReadAt(fd, header, 4, at)) return false;
    last = header[0] & 0x80;
    const size_t size = header[1] << 16 | header[2] << 8 | header[3];
    TFlacBlock block{header[0] & 0x7F, std::vector<uint8_t>(size)};
    if (size && !ReadAt(fd, block.Data.data(), size, at + 4)) return false;
    blocks.push_back(std::move(block));
    at += 4 + static_cast<off_t>(size);
  }
  *end = static_cast<size_t>(at);
  return true;
}

TTagList ParseVorbisComment(const std::vector<uint8_t>& d, std::string* vendor) {
  TTagList tags;
  size_t at = 0;
  auto take = [&](std::string* s) {
    if (at + 4 > d.size()) return false;
    uint32_t n = LE32(&d[at]);
    if (at + 4 + n > d.size()) return false;
    if (s) s->assign(reinterpret_cast<const char*>(&d[at + 4]), n);
    at += 4 + n;
    return true;
  };
  if (!take(vendor) || at + 4 > d.size()) return tags;
  uint32_t count = LE32(&d[at]);
  at += 4;
  for (uint32_t i = 0; i < count; ++i) {
    std::string field;
    if (!take(&field)) break;
    size_t eq = field.find('=');
    if (eq != std::string::npos) tags.emplace_back(field.substr(0, eq), field.substr(eq + 1));
  }
  return tags;
}

std::vector<uint8_t> VorbisComment(const std::string& vendor, const TTagList& tags) {
  std::vector<uint8_t> d;
  PutLE32(d, static_cast<uint32_t>(vendor.size()));
  d.insert(d.end(), vendor.begin(), vendor.end());
  PutLE32(d, static_cast<uint32_t>(tags.size()));
  for (const auto& [key, value] : tags) {
    std::string field = key + "=" + value;
    PutLE32(d, static_cast<uint32_t>(field.size()));
    d.insert(d.end(), field.begin(), field.end());
  }
  return d;
}

std::string WriteFlacTags(int fd, const std::string& path, const TTagList& tags) {
  std::vector<TFlacBlock> blocks;
  size_t end = 0;
  if (!ReadFlacBlocks(fd, blocks, &end)) return path + ": 不是 FLAC 文件";
  std::string vendor = "brenvoflac";
  TTagList merged;
  size_t padding = 0;
  std::vector<TFlacBlock> kept;
  for (TFlacBlock& b : blocks) {
    if (b.Type == 4) {
      for (auto& t : ParseVorbisComment(b.Data, &vendor))
        if (!Replaced(t.first, tags)) merged.push_back(std::move(t));
    } else if (b.Type == 1) {
      padding += 4 + b.Data.size();
    } else {
      kept.push_back(std::move(b));
    }
  }
  merged.insert(merged.end(), tags.begin(), tags.end());
  // STREAMINFO stays first; the comments follow it.
  kept.insert(kept.begin() + (kept.empty() ? 0 : 1), TFlacBlock{4, VorbisComment(vendor, merged)});
  size_t size = 4;
  for (const TFlacBlock& b : kept) size += 4 + b.Data.size();
  // The old padding absorbs the change when it can; otherwise the file grows with spare room.
  size_t pad = size + 4 <= end ? end - size - 4 : kSparePadding;
  kept.push_back(TFlacBlock{1, std::vector<uint8_t>(pad)});
  std::vector<uint8_t> head = {'f', 'L', 'a', 'C'};
  for (size_t i = 0; i < kept.size(); ++i) {
    const bool last = i + 1 == kept.size();
    head.push_back(static_cast<uint8_t>(kept[i].Type | (last ? 0x80 : 0)));
    PutBE(head, static_cast<uint32_t>(kept[i].Data.size()), 3);
    head.insert(head.end(), kept[i].Data.begin(), kept[i].Data.end());
  }
  return ReplaceHead(fd, end, head) ? "" : SysError(path);
}

// --- ID3v2 (MP3)

uint32_t SyncSafe(const uint8_t* p) {
  return p[0] << 21 | p[1] << 14 | p[2] << 7 | p[3];
}

void PutSyncSafe(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>((v >> (7 * i)) & 0x7F));
}

// The user text frame's description (TXXX: encoding, description, NUL, value).
std::string TxxxDescription(const uint8_t* data, size_t size) {
  if (size < 2 || data[0] != 3) return "";
  const char* text = reinterpret_cast<const char*>(data + 1);
  return std::string(text, strnlen(text, size - 1));
}

std::string WriteId3Tags(int fd, const std::string& path, const TTagList& tags) {
  uint8_t header[10];
  if (!ReadAt(fd, header, 10, 0)) return SysError(path);
  std::vector<uint8_t> frames;
  size_t oldSize = 0;
  int version = 4;
  if (memcmp(header, "ID3", 3) == 0) {
    version = header[3];
    if ((version != 3 && version != 4) || (header[5] & 0x40)) return path + ": 不支持的 ID3v2 标签";
    oldSize = 10 + SyncSafe(header + 6) + ((header[5] & 0x10) ? 10 : 0);
    std::vector<uint8_t> body(SyncSafe(header + 6));
    if (!body.empty() && !ReadAt(fd, body.data(), body.size(), 10)) return SysError(path);
    for (size_t at = 0; at + 10 <= body.size() && body[at] != 0;) {
      const uint8_t* f = &body[at];
      size_t size = version == 4 ? SyncSafe(f + 4) : (f[4] << 24 | f[5] << 16 | f[6] << 8 | f[7]);
      if (at + 10 + size > body.size()) break;
      bool replaced = memcmp(f, "TXXX", 4) == 0 && Replaced(TxxxDescription(f + 10, size), tags);
      if (!replaced) frames.insert(frames.end(), f, f + 10 + size);
      at += 10 + size;
    }
  }
  for (const auto& [key, value] : tags) {
    std::vector<uint8_t> content = {3};
    content.insert(content.end(), key.begin(), key.end());
    content.push_back(0);
    content.insert(content.end(), value.begin(), value.end());
    frames.insert(frames.end(), {'T', 'X', 'X', 'X'});
    if (version == 4)
      PutSyncSafe(frames, static_cast<uint32_t>(content.size()));
    else
      PutBE(frames, static_cast<uint32_t>(content.size()), 4);
    frames.insert(frames.end(), {0, 0});
    frames.insert(frames.end(), content.begin(), content.end());
  }
  // Padding: what the old tag had left when the new one fits, else spare room.
  const size_t pad = frames.size() + 10 <= oldSize ? oldSize - frames.size() - 10 : kSparePadding;
  std::vector<uint8_t> head = {'I', 'D', '3', static_cast<uint8_t>(version), 0, 0};
  PutSyncSafe(head, static_cast<uint32_t>(frames.size() + pad));
  head.insert(head.end(), frames.begin(), frames.end());
  head.resize(head.size() + pad, 0);
  return ReplaceHead(fd, oldSize, head) ? "" : SysError(path);
}

}  // namespace

std::string WriteAudioTags(const std::string& path, const TTagList& tags) {
  TFd fd{open(path.c_str(), O_RDWR | O_CLOEXEC)};
  if (fd.Fd < 0) return SysError(path);
  uint8_t magic[4] = {};
  if (!ReadAt(fd.Fd, magic, 4, 0)) return SysError(path);
  if (memcmp(magic, "fLaC", 4) == 0) return WriteFlacTags(fd.Fd, path, tags);
  if (memcmp(magic, "ID3", 3) == 0 || (magic[0] == 0xFF && (magic[1] & 0xE0) == 0xE0))
    return WriteId3Tags(fd.Fd, path, tags);
  return path + ": 无法写入这种文件的标签";
}

bool AudioTagsWritable(const std::string& formatName) {
  return formatName == "flac" || formatName == "mp3";
}

TTagList ReadFlacTags(const std::string& path) {
  TFd fd{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  std::vector<TFlacBlock> blocks;
  size_t end = 0;
  if (fd.Fd < 0 || !ReadFlacBlocks(fd.Fd, blocks, &end)) return {};
  for (const TFlacBlock& b : blocks)
    if (b.Type == 4) return ParseVorbisComment(b.Data, nullptr);
  return {};
}

std::string FlacStreamMd5(const std::string& path, int* bitsPerSample) {
  TFd fd{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  std::vector<TFlacBlock> blocks;
  size_t end = 0;
  if (fd.Fd < 0 || !ReadFlacBlocks(fd.Fd, blocks, &end) || blocks.empty() || blocks[0].Type != 0 ||
      blocks[0].Data.size() < 34)
    return "";
  const uint8_t* si = blocks[0].Data.data();
  if (bitsPerSample) *bitsPerSample = ((si[12] & 1) << 4 | si[13] >> 4) + 1;
  std::string hex;
  bool set = false;
  char part[3];
  for (int i = 18; i < 34; ++i) {
    snprintf(part, sizeof part, "%02x", si[i]);
    hex += part;
    set = set || si[i] != 0;
  }
  return set ? hex : "";
}
