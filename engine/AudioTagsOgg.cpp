// Tags of an Ogg Vorbis or Ogg Opus file: the comment header packet is rebuilt, the header
// packets are laid out on pages again, and when their page count changed the later pages of
// the stream are renumbered (sequence number and checksum). The audio pages keep their bytes
// otherwise. One logical stream only: a multiplexed file is refused.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "engine/AudioTagsIo.h"

namespace audiotags {

namespace {

constexpr size_t kPageHeader = 27;
constexpr uint8_t kContinued = 0x01;
constexpr uint8_t kFirstPage = 0x02;
constexpr size_t kMaxHeaders = 64 << 20;  // more is no header of ours

struct TOggPage {
  uint8_t Flags = 0;
  uint32_t Serial = 0;
  std::vector<uint8_t> Lacing;
  size_t BodySize = 0;
  size_t Size() const { return kPageHeader + Lacing.size() + BodySize; }
};

bool ReadPageHeader(int fd, off_t at, TOggPage* page) {
  uint8_t h[kPageHeader];
  if (!ReadAt(fd, h, kPageHeader, at) || memcmp(h, "OggS", 4) != 0 || h[4] != 0) return false;
  page->Flags = h[5];
  page->Serial = LE32(h + 14);
  page->Lacing.resize(h[26]);
  if (!ReadAt(fd, page->Lacing.data(), page->Lacing.size(), at + kPageHeader)) return false;
  page->BodySize = 0;
  for (uint8_t v : page->Lacing) page->BodySize += v;
  return true;
}

uint32_t OggCrc(const uint8_t* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

void SetCrc(uint8_t* page, size_t size) {
  memset(page + 22, 0, 4);
  const uint32_t crc = OggCrc(page, size);
  for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// The header packets of the stream: three for Vorbis, two for Opus, ending a page.
struct THeaders {
  TTagFile Kind = TTagFile::None;
  std::vector<std::vector<uint8_t>> Packets;
  uint32_t Serial = 0;
  uint32_t Pages = 0;
  off_t End = 0;  // where the first audio page begins
};

TTagFile KindOf(const std::vector<uint8_t>& first) {
  if (first.size() >= 7 && memcmp(first.data(), "\x01vorbis", 7) == 0) return TTagFile::OggVorbis;
  if (first.size() >= 8 && memcmp(first.data(), "OpusHead", 8) == 0) return TTagFile::OggOpus;
  return TTagFile::None;
}

bool ReadHeaders(int fd, THeaders* h) {
  std::vector<uint8_t> packet;
  size_t needed = 0, total = 0;
  for (off_t at = 0;; ++h->Pages) {
    TOggPage page;
    if (!ReadPageHeader(fd, at, &page)) return false;
    // The first page starts the stream; a second stream starting is a multiplexed file.
    if ((h->Pages == 0) != ((page.Flags & kFirstPage) != 0)) return false;
    if (h->Pages == 0) h->Serial = page.Serial;
    if (page.Serial != h->Serial) return false;
    total += page.BodySize;
    if (total > kMaxHeaders) return false;
    std::vector<uint8_t> body(page.BodySize);
    if (!ReadAt(fd, body.data(), body.size(), at + kPageHeader + page.Lacing.size())) return false;
    at += page.Size();
    size_t pos = 0;
    for (size_t i = 0; i < page.Lacing.size(); ++i) {
      packet.insert(packet.end(), body.begin() + pos, body.begin() + pos + page.Lacing[i]);
      pos += page.Lacing[i];
      if (page.Lacing[i] == 255) continue;
      h->Packets.push_back(std::move(packet));
      packet.clear();
      if (h->Packets.size() == 1) {
        h->Kind = KindOf(h->Packets[0]);
        needed = h->Kind == TTagFile::OggVorbis ? 3 : 2;
        if (h->Kind == TTagFile::None) return false;
      }
      if (h->Packets.size() == needed) {
        // The first audio packet begins on a page of its own.
        h->Pages++;
        h->End = at;
        return i + 1 == page.Lacing.size();
      }
    }
  }
}

// The comment packet with the tags set: magic, comment list, and what follows (Vorbis's framing
// bit; Opus's binary data, kept when marked to be kept).
bool RebuildComments(TTagFile kind, std::vector<uint8_t>& packet, const TTagList& tags) {
  const bool vorbis = kind == TTagFile::OggVorbis;
  const std::string magic = vorbis ? std::string("\x03vorbis", 7) : std::string("OpusTags");
  if (packet.size() < magic.size() || memcmp(packet.data(), magic.data(), magic.size()) != 0)
    return false;
  size_t at = magic.size();
  std::string vendor;
  TTagList old;
  if (!ParseVorbisComment(packet, &at, &vendor, &old)) return false;
  std::vector<uint8_t> rest;
  if (vorbis)
    rest.push_back(1);                              // the framing bit
  else if (at < packet.size() && (packet[at] & 1))  // else padding, which may go
    rest.assign(packet.begin() + static_cast<ptrdiff_t>(at), packet.end());
  std::vector<uint8_t> rebuilt(magic.begin(), magic.end());
  std::vector<uint8_t> list = VorbisComment(vendor, MergedTags(old, tags));
  rebuilt.insert(rebuilt.end(), list.begin(), list.end());
  rebuilt.insert(rebuilt.end(), rest.begin(), rest.end());
  packet = std::move(rebuilt);
  return true;
}

// Lays the header packets out on pages: the first alone on the stream's first page, the others
// following each other, the last ending its page.
class TPager {
 public:
  explicit TPager(uint32_t serial) : FSerial(serial) {}
  void Add(const std::vector<uint8_t>& packet) {
    size_t pos = 0;
    for (;;) {
      if (FLacing.size() == 255) Flush();
      const uint8_t n = static_cast<uint8_t>(std::min<size_t>(packet.size() - pos, 255));
      FLacing.push_back(n);
      FBody.insert(FBody.end(), packet.begin() + static_cast<ptrdiff_t>(pos),
                   packet.begin() + static_cast<ptrdiff_t>(pos + n));
      pos += n;
      if (n < 255) break;
    }
    FEnded = true;
  }
  void Flush() {
    if (FLacing.empty()) return;
    std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0};
    page.push_back(
        static_cast<uint8_t>((FPages == 0 ? kFirstPage : 0) | (FContinues ? kContinued : 0)));
    // A page on which no packet ends has no granule position (-1); headers have 0.
    const uint64_t granule = FEnded ? 0 : ~uint64_t{0};
    for (int i = 0; i < 8; ++i) page.push_back(static_cast<uint8_t>(granule >> (8 * i)));
    PutLE32(page, FSerial);
    PutLE32(page, FPages);
    PutLE32(page, 0);
    page.push_back(static_cast<uint8_t>(FLacing.size()));
    page.insert(page.end(), FLacing.begin(), FLacing.end());
    page.insert(page.end(), FBody.begin(), FBody.end());
    SetCrc(page.data(), page.size());
    FBytes.insert(FBytes.end(), page.begin(), page.end());
    FContinues = FLacing.back() == 255;
    FLacing.clear();
    FBody.clear();
    FEnded = false;
    ++FPages;
  }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  uint32_t Pages() const { return FPages; }

 private:
  uint32_t FSerial;
  uint32_t FPages = 0;
  bool FContinues = false, FEnded = false;
  std::vector<uint8_t> FLacing, FBody, FBytes;
};

// The stream's pages from `at` on get their sequence number moved by `delta`.
bool Renumber(int fd, off_t at, uint32_t serial, int64_t delta) {
  std::vector<uint8_t> page;
  for (TOggPage p; ReadPageHeader(fd, at, &p); at += static_cast<off_t>(p.Size())) {
    if (p.Serial != serial) continue;
    page.resize(p.Size());
    if (!ReadAt(fd, page.data(), page.size(), at)) return false;
    const uint32_t sequence = static_cast<uint32_t>(LE32(page.data() + 18) + delta);
    for (int i = 0; i < 4; ++i) page[18 + i] = static_cast<uint8_t>(sequence >> (8 * i));
    SetCrc(page.data(), page.size());
    if (!WriteAt(fd, page.data(), kPageHeader, at)) return false;
  }
  return true;
}

}  // namespace

TTagFile OggTagFile(int fd) {
  THeaders h;
  return ReadHeaders(fd, &h) ? h.Kind : TTagFile::None;
}

std::string WriteOggTags(int fd, const std::string& path, const TTagList& tags) {
  THeaders h;
  if (!ReadHeaders(fd, &h) || !RebuildComments(h.Kind, h.Packets[1], tags))
    return path + ": 不支持的 Ogg 文件（只支持单个 Vorbis 或 Opus 流）";
  TPager pager(h.Serial);
  pager.Add(h.Packets[0]);
  pager.Flush();
  for (size_t i = 1; i < h.Packets.size(); ++i) pager.Add(h.Packets[i]);
  pager.Flush();
  if (!ReplaceRange(fd, 0, static_cast<size_t>(h.End), pager.Bytes())) return SysError(path);
  const int64_t delta = int64_t{pager.Pages()} - h.Pages;
  if (delta != 0 &&
      (!Renumber(fd, static_cast<off_t>(pager.Bytes().size()), h.Serial, delta) || fsync(fd) != 0))
    return SysError(path);
  return "";
}

}  // namespace audiotags
