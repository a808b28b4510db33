/*
 * Writes tags into FLAC files and into MP3 files that already carry an ID3v2 tag, and hands Ogg
 * and MP4 files to their own writers, using the shared offset I/O and Vorbis comment helpers
 * defined here. WriteAudioTags and ReplaceAudioTags open the file, TagFileOf picks the kind from
 * its first bytes, and WriteTags dispatches on it. The FLAC and ID3 writers build the whole new
 * metadata region in memory and swap it in at offset 0 with ReplaceRange, reusing old padding so
 * the audio usually stays put. Ogg and MP4 files are tagged in a temporary copy that is renamed
 * over the original. ReadFlacTags and FlacStreamMd5 only read the FLAC metadata blocks.
 */
#include "engine/AudioTags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/AudioTagsIo.h"
#include "engine/OutputFiles.h"
#include "engine/SampleTap.h"

namespace audiotags {

namespace {
// Room left for later tags (album gain) when a block has to grow.
constexpr size_t kSparePadding = 4096;
// Size of the buffer ReplaceRange moves the file's tail through: 1 MiB at a time.
constexpr size_t kChunk = 1 << 20;
}  // namespace

TFd::~TFd() {
  // A failed open leaves -1 here, so only real descriptors are closed.
  if (Fd >= 0) close(Fd);
}

std::string SysError(const std::string& path) {
  // Reads errno, so it must be called right after the failing call, before anything else can
  // change it.
  return path + ": " + strerror(errno);
}

bool ReadAt(int fd, void* buffer, size_t size, off_t at) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, at);
    // Short reads are retried, but end of file (0) or an error (-1) before `size` bytes fails the
    // whole read.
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

bool ReplaceRange(int fd, off_t at, size_t oldSize, const std::vector<uint8_t>& bytes) {
  // A failed lseek gives -1, which is below any valid oldEnd, so that case also returns false.
  const off_t fileSize = lseek(fd, 0, SEEK_END);
  const off_t oldEnd = at + static_cast<off_t>(oldSize);
  if (fileSize < oldEnd) return false;
  // Example: at 0, oldSize 100, 150 new bytes, file of 1000: tail 900, shift +50, so [100,1000)
  // moves to [150,1050).
  const off_t tail = fileSize - oldEnd;
  const off_t shift = static_cast<off_t>(bytes.size()) - static_cast<off_t>(oldSize);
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
    // Shrinking copies front to back, since each source chunk lies after its destination.
    for (off_t done = 0; done < tail;) {
      const size_t n = static_cast<size_t>(std::min<off_t>(kChunk, tail - done));
      const off_t from = oldEnd + done;
      if (!ReadAt(fd, chunk.data(), n, from) || !WriteAt(fd, chunk.data(), n, from + shift))
        return false;
      done += static_cast<off_t>(n);
    }
    // The last -shift bytes are now duplicates of moved data and are cut off.
    if (ftruncate(fd, fileSize + shift) != 0) return false;
  }
  // The new bytes go in only after the tail has moved, so they overwrite nothing still needed.
  return WriteAt(fd, bytes.data(), bytes.size(), at) && fsync(fd) == 0;
}

bool SameKey(const std::string& a, const std::string& b) {
  // Strings of different length never match; otherwise bytes compare through toupper, so
  // "replaygain_track_gain" equals "REPLAYGAIN_TRACK_GAIN".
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

TTagList MergedTags(const TTagList& old, const TTagList& tags) {
  TTagList merged;
  for (const auto& t : old)
    if (!Replaced(t.first, tags)) merged.push_back(t);
  merged.insert(merged.end(), tags.begin(), tags.end());
  return merged;
}

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutBE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t LE32(const uint8_t* p) {
  // The top byte is widened before the shift by 24, so it is not shifted into an int's sign bit.
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

uint64_t BE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  // Up to 8 bytes, most significant first.
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

bool ParseVorbisComment(const std::vector<uint8_t>& d, size_t* at, std::string* vendor,
                        TTagList* tags) {
  auto take = [&](std::string* s) {
    if (*at + 4 > d.size()) return false;
    const uint32_t n = LE32(&d[*at]);
    // Compared against what is left rather than *at + 4 + n, so a huge length cannot wrap around.
    if (n > d.size() - *at - 4) return false;
    if (s) s->assign(reinterpret_cast<const char*>(&d[*at + 4]), n);
    *at += 4 + n;
    return true;
  };
  if (!take(vendor) || *at + 4 > d.size()) return false;
  const uint32_t count = LE32(&d[*at]);
  *at += 4;
  for (uint32_t i = 0; i < count; ++i) {
    std::string field;
    if (!take(&field)) return false;
    // Splits at the first '=', so values may contain '='; a field without '=' is consumed but
    // dropped.
    const size_t eq = field.find('=');
    if (eq != std::string::npos && tags)
      tags->emplace_back(field.substr(0, eq), field.substr(eq + 1));
  }
  return true;
}

std::vector<uint8_t> VorbisComment(const std::string& vendor, const TTagList& tags) {
  std::vector<uint8_t> d;
  // The inverse of ParseVorbisComment; lengths and the count are written as 32-bit little-endian.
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

}  // namespace audiotags

using namespace audiotags;

namespace {

// --- FLAC

struct TFlacBlock {
  // The block type from the low 7 bits of its header (0 STREAMINFO, 1 padding, 4 Vorbis comment).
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
    // Bit 7 marks the last metadata block; the first audio frame follows it.
    last = header[0] & 0x80;
    // A 24-bit big-endian block length.
    const size_t size = header[1] << 16 | header[2] << 8 | header[3];
    TFlacBlock block{header[0] & 0x7F, std::vector<uint8_t>(size)};
    if (size && !ReadAt(fd, block.Data.data(), size, at + 4)) return false;
    blocks.push_back(std::move(block));
    at += 4 + static_cast<off_t>(size);
  }
  *end = static_cast<size_t>(at);
  return true;
}

TTagList FlacComments(const std::vector<uint8_t>& d, std::string* vendor) {
  TTagList tags;
  size_t at = 0;
  // A parse failure is ignored; fields read before it are still returned.
  ParseVorbisComment(d, &at, vendor, &tags);
  return tags;
}

std::string WriteFlacTags(int fd, const std::string& path, const TTagList& tags) {
  std::vector<TFlacBlock> blocks;
  size_t end = 0;
  if (!ReadFlacBlocks(fd, blocks, &end)) return path + ": 不是 FLAC 文件";
  // Used only when the file has no comment block; otherwise the first block's vendor is kept.
  std::string vendor = "brenvoflac";
  TTagList merged;
  size_t padding = 0;
  std::vector<TFlacBlock> kept;
  for (TFlacBlock& b : blocks) {
    if (b.Type == 4) {
      // Tags from every comment block are gathered, and all old comment blocks are dropped.
      for (auto& t : FlacComments(b.Data, &vendor))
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
  // Four bytes for "fLaC" plus each kept block with its header; padding is not yet counted.
  size_t size = 4;
  for (const TFlacBlock& b : kept) size += 4 + b.Data.size();
  // The old padding absorbs the change when it can; otherwise the file grows with spare room.
  size_t pad = size + 4 <= end ? end - size - 4 : kSparePadding;
  kept.push_back(TFlacBlock{1, std::vector<uint8_t>(pad)});
  std::vector<uint8_t> head = {'f', 'L', 'a', 'C'};
  for (size_t i = 0; i < kept.size(); ++i) {
    const bool last = i + 1 == kept.size();
    head.push_back(static_cast<uint8_t>(kept[i].Type | (last ? 0x80 : 0)));
    // The block length goes into the 3-byte big-endian field.
    PutBE(head, static_cast<uint32_t>(kept[i].Data.size()), 3);
    head.insert(head.end(), kept[i].Data.begin(), kept[i].Data.end());
  }
  // Replaces the whole metadata region [0, end), keeping the audio frames that follow.
  return ReplaceRange(fd, 0, end, head) ? "" : SysError(path);
}

// --- ID3v2 (MP3)

uint32_t SyncSafe(const uint8_t* p) {
  // 7 bits per byte: bytes 00 00 02 01 give 2 << 7 | 1 = 257.
  return p[0] << 21 | p[1] << 14 | p[2] << 7 | p[3];
}

void PutSyncSafe(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>((v >> (7 * i)) & 0x7F));
}

// The user text frame's description (TXXX: encoding, description, NUL, value).
std::string TxxxDescription(const uint8_t* data, size_t size) {
  // Only UTF-8 (encoding 3) frames are read; strnlen stops at the NUL or at the frame's end.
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
    // 0x40 marks an extended header, which this writer does not parse.
    if ((version != 3 && version != 4) || (header[5] & 0x40)) return path + ": 不支持的 ID3v2 标签";
    // oldSize covers the header, body and a footer (flag 0x10), so the rewrite drops the footer.
    oldSize = 10 + SyncSafe(header + 6) + ((header[5] & 0x10) ? 10 : 0);
    std::vector<uint8_t> body(SyncSafe(header + 6));
    if (!body.empty() && !ReadAt(fd, body.data(), body.size(), 10)) return SysError(path);
    // A zero byte where a frame ID should be starts padding, which ends the walk.
    for (size_t at = 0; at + 10 <= body.size() && body[at] != 0;) {
      const uint8_t* f = &body[at];
      // Version 4 frame sizes are sync-safe; version 3 uses a plain 32-bit big-endian size.
      size_t size = version == 4 ? SyncSafe(f + 4) : (f[4] << 24 | f[5] << 16 | f[6] << 8 | f[7]);
      // A frame running past the body ends the walk, and it and anything after it are dropped.
      if (at + 10 + size > body.size()) break;
      // Only TXXX frames whose description matches a new tag are removed; all other frames are
      // copied with their flags.
      bool replaced = memcmp(f, "TXXX", 4) == 0 && Replaced(TxxxDescription(f + 10, size), tags);
      if (!replaced) frames.insert(frames.end(), f, f + 10 + size);
      at += 10 + size;
    }
  }
  for (const auto& [key, value] : tags) {
    // Encoding 3 (UTF-8), then the description, a NUL and the value.
    std::vector<uint8_t> content = {3};
    content.insert(content.end(), key.begin(), key.end());
    content.push_back(0);
    content.insert(content.end(), value.begin(), value.end());
    frames.insert(frames.end(), {'T', 'X', 'X', 'X'});
    if (version == 4)
      PutSyncSafe(frames, static_cast<uint32_t>(content.size()));
    else
      PutBE(frames, static_cast<uint32_t>(content.size()), 4);
    // Frame flags are zero.
    frames.insert(frames.end(), {0, 0});
    frames.insert(frames.end(), content.begin(), content.end());
  }
  // Padding: what the old tag had left when the new one fits, else spare room.
  const size_t pad = frames.size() + 10 <= oldSize ? oldSize - frames.size() - 10 : kSparePadding;
  // Flags 0: no extended header and no footer are written.
  std::vector<uint8_t> head = {'I', 'D', '3', static_cast<uint8_t>(version), 0, 0};
  PutSyncSafe(head, static_cast<uint32_t>(frames.size() + pad));
  head.insert(head.end(), frames.begin(), frames.end());
  head.resize(head.size() + pad, 0);
  return ReplaceRange(fd, 0, oldSize, head) ? "" : SysError(path);
}

TTagFile TagFileOf(int fd) {
  uint8_t magic[8] = {};
  // A file shorter than 8 bytes counts as None.
  if (!ReadAt(fd, magic, sizeof magic, 0)) return TTagFile::None;
  if (memcmp(magic, "fLaC", 4) == 0) return TTagFile::Flac;
  // An MPEG audio stream without an ID3v2 tag (MP2, ADTS AAC) is left as its muxer made it.
  if (memcmp(magic, "ID3", 3) == 0) return TTagFile::Id3;
  if (memcmp(magic, "OggS", 4) == 0) return OggTagFile(fd);
  // In MP4 the first box's type follows its 4-byte size.
  if (memcmp(magic + 4, "ftyp", 4) == 0) return TTagFile::Mp4;
  return TTagFile::None;
}

std::string WriteTags(int fd, const std::string& path, const TTagList& tags) {
  switch (TagFileOf(fd)) {
    case TTagFile::Flac:
      return WriteFlacTags(fd, path, tags);
    case TTagFile::Id3:
      return WriteId3Tags(fd, path, tags);
    case TTagFile::OggVorbis:
    case TTagFile::OggOpus:
      return WriteOggTags(fd, path, tags);
    case TTagFile::Mp4:
      return WriteMp4Tags(fd, path, tags);
    case TTagFile::None:
      break;
  }
  return path + ": 无法写入这种文件的标签";
}

bool CopyFile(int from, int to) {
  struct stat st;
  // The copy keeps the source's permission bits.
  if (fstat(from, &st) != 0 || fchmod(to, st.st_mode & 07777) != 0) return false;
  for (off_t left = st.st_size; left > 0;) {
    // Null offsets use each descriptor's own offset, still 0 here because the earlier reads all
    // use pread.
    ssize_t n = copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(left), 0);
    if (n <= 0) return false;
    left -= n;
  }
  return true;
}

}  // namespace

TTagFile TagFileOf(const std::string& path) {
  TFd fd{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  // A file that cannot be opened counts as None.
  return fd.Fd < 0 ? TTagFile::None : TagFileOf(fd.Fd);
}

std::string WriteAudioTags(const std::string& path, const TTagList& tags) {
  TFd fd{open(path.c_str(), O_RDWR | O_CLOEXEC)};
  if (fd.Fd < 0) return SysError(path);
  return WriteTags(fd.Fd, path, tags);
}

std::string ReplaceAudioTags(const std::string& path, const TTagList& tags) {
  TFd source{open(path.c_str(), O_RDWR | O_CLOEXEC)};
  if (source.Fd < 0) return SysError(path);
  const TTagFile kind = TagFileOf(source.Fd);
  // FLAC and ID3 are changed in place; other kinds go through a temporary copy so the original
  // stays whole.
  if (kind == TTagFile::Flac || kind == TTagFile::Id3) return WriteTags(source.Fd, path, tags);
  TTempOutput copy;
  try {
    copy = CreateTempOutputFile(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  TFd target{open(copy.Name.c_str(), O_RDWR | O_CLOEXEC)};
  // The copy is made before tagging, so a failure in either leaves the original untouched.
  std::string error = target.Fd < 0 || !CopyFile(source.Fd, target.Fd) ? SysError(path) : "";
  if (error.empty()) error = WriteTags(target.Fd, copy.Name, tags);
  // The rename replaces the original in one step.
  if (error.empty() && rename(copy.Name.c_str(), path.c_str()) != 0) error = SysError(path);
  // On any failure the temporary file is removed.
  if (!error.empty()) unlink(copy.Name.c_str());
  return error;
}

TTagList ReplayGainTags(TTagFile kind, bool album, double lufs, double truePeak) {
  const std::string scope = album ? "ALBUM" : "TRACK";
  // Opus gets only a gain tag and no peak.
  if (kind == TTagFile::OggOpus) return {{"R128_" + scope + "_GAIN", R128GainText(lufs)}};
  return {{"REPLAYGAIN_" + scope + "_GAIN", GainText(ReplayGainDb(lufs))},
          {"REPLAYGAIN_" + scope + "_PEAK", PeakText(truePeak)}};
}

TTagList ReadFlacTags(const std::string& path) {
  TFd fd{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  std::vector<TFlacBlock> blocks;
  size_t end = 0;
  if (fd.Fd < 0 || !ReadFlacBlocks(fd.Fd, blocks, &end)) return {};
  for (const TFlacBlock& b : blocks)
    if (b.Type == 4) return FlacComments(b.Data, nullptr);
  return {};
}

std::string FlacStreamMd5(const std::string& path, int* bitsPerSample) {
  TFd fd{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  std::vector<TFlacBlock> blocks;
  size_t end = 0;
  // STREAMINFO must be the first block and at least 34 bytes long.
  if (fd.Fd < 0 || !ReadFlacBlocks(fd.Fd, blocks, &end) || blocks.empty() || blocks[0].Type != 0 ||
      blocks[0].Data.size() < 34)
    return "";
  const uint8_t* si = blocks[0].Data.data();
  // Bits per sample minus one takes 5 bits: bit 0 of byte 12 and the high nibble of byte 13; e.g.
  // 0 and 0xF0 give 15 + 1 = 16.
  if (bitsPerSample) *bitsPerSample = ((si[12] & 1) << 4 | si[13] >> 4) + 1;
  std::string hex;
  bool set = false;
  char part[3];
  // Bytes 18 to 33 hold the MD5; when all are zero it is unset and "" is returned.
  for (int i = 18; i < 34; ++i) {
    snprintf(part, sizeof part, "%02x", si[i]);
    hex += part;
    set = set || si[i] != 0;
  }
  return set ? hex : "";
}
