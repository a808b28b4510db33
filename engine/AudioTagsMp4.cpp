// Tags of an MP4/M4A file as iTunes-style freeform atoms: "----" holding "mean"
// (com.apple.iTunes), "name" (the tag's name in lower case) and a UTF-8 "data" atom, in
// moov/udta/meta/ilst. This is where taggers and players keep ReplayGain in MP4
// ("----:com.apple.iTunes:replaygain_track_gain"), and FFmpeg's demuxer reads them as tags.
// Only the moov box is rewritten; when it lies before the media data, the chunk offsets of
// every track move by the change of its size.
#include <sys/stat.h>
#include <sys/types.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <optional>

#include "engine/AudioTagsIo.h"

namespace audiotags {

namespace {

constexpr uint64_t kMaxMoov = 256 << 20;

// A box inside a buffer: [Start, End), its content from Start + Header.
struct TBox {
  size_t Start = 0, Header = 0, End = 0;
  char Type[4] = {};
  bool Is(const char* type) const { return memcmp(Type, type, 4) == 0; }
  size_t Content() const { return Start + Header; }
};

std::optional<TBox> BoxAt(const std::vector<uint8_t>& d, size_t at, size_t limit) {
  if (at + 8 > limit) return std::nullopt;
  TBox b;
  b.Start = at;
  b.Header = 8;
  uint64_t size = BE(&d[at], 4);
  if (size == 1) {
    if (at + 16 > limit) return std::nullopt;
    size = BE(&d[at + 8], 8);
    b.Header = 16;
  }
  // A size of 0 ("to the end of the file") cannot be kept when the box changes.
  if (size < b.Header || size > limit - at) return std::nullopt;
  b.End = at + size;
  memcpy(b.Type, &d[at + 4], 4);
  return b;
}

// The first child of that type; the content starts `skip` bytes in (a full box's version).
std::optional<TBox> Child(const std::vector<uint8_t>& d, const TBox& parent, size_t skip,
                          const char* type) {
  for (size_t at = parent.Content() + skip; at < parent.End;) {
    auto b = BoxAt(d, at, parent.End);
    if (!b) return std::nullopt;
    if (b->Is(type)) return b;
    at = b->End;
  }
  return std::nullopt;
}

std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& content) {
  std::vector<uint8_t> b;
  PutBE(b, 8 + content.size(), 4);
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), content.begin(), content.end());
  return b;
}

std::vector<uint8_t> Text(uint32_t versionFlags, const std::string& text) {
  std::vector<uint8_t> b;
  PutBE(b, versionFlags, 4);
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

std::vector<uint8_t> FreeformAtom(const std::string& name, const std::string& value) {
  std::vector<uint8_t> content = Box("mean", Text(0, "com.apple.iTunes"));
  std::vector<uint8_t> part = Box("name", Text(0, name));
  content.insert(content.end(), part.begin(), part.end());
  std::vector<uint8_t> data = Text(1, "");  // type 1: UTF-8 text
  PutBE(data, 0, 4);                        // locale
  data.insert(data.end(), value.begin(), value.end());
  part = Box("data", data);
  content.insert(content.end(), part.begin(), part.end());
  return Box("----", content);
}

std::string FreeformName(const std::vector<uint8_t>& d, const TBox& atom) {
  auto name = Child(d, atom, 0, "name");
  if (!name || name->End < name->Content() + 4) return "";
  return std::string(d.begin() + static_cast<ptrdiff_t>(name->Content() + 4),
                     d.begin() + static_cast<ptrdiff_t>(name->End));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ISO's meta is a full box; QuickTime's has its children right after the header.
size_t MetaSkip(const std::vector<uint8_t>& d, const TBox& meta) {
  auto first = BoxAt(d, meta.Content(), meta.End);
  return first && first->Is("hdlr") ? 0 : 4;
}

// The handler of an iTunes metadata list ("mdir", "appl").
std::vector<uint8_t> MetadataHandler() {
  std::vector<uint8_t> h(8, 0);  // version, flags, pre_defined
  for (const char* part : {"mdir", "appl"}) h.insert(h.end(), part, part + 4);
  h.resize(h.size() + 9, 0);  // reserved, empty name
  return Box("hdlr", h);
}

// Replaces `size` bytes at `at` by `bytes`; the enclosing boxes grow or shrink with it.
bool Splice(std::vector<uint8_t>& d, size_t at, size_t size, const std::vector<uint8_t>& bytes,
            const std::vector<TBox>& enclosing) {
  const int64_t delta = static_cast<int64_t>(bytes.size()) - static_cast<int64_t>(size);
  for (const TBox& b : enclosing) {
    const int width = b.Header == 16 ? 8 : 4;
    const size_t field = b.Header == 16 ? b.Start + 8 : b.Start;
    const uint64_t grown = BE(&d[field], width) + static_cast<uint64_t>(delta);
    if (width == 4 && grown > 0xFFFFFFFFu) return false;
    std::vector<uint8_t> put;
    PutBE(put, grown, width);
    std::copy(put.begin(), put.end(), d.begin() + static_cast<ptrdiff_t>(field));
  }
  d.erase(d.begin() + static_cast<ptrdiff_t>(at), d.begin() + static_cast<ptrdiff_t>(at + size));
  d.insert(d.begin() + static_cast<ptrdiff_t>(at), bytes.begin(), bytes.end());
  return true;
}

// Sets the freeform atoms in the moov box `d`; false when its structure is not understood.
bool SetFreeformAtoms(std::vector<uint8_t>& d, const TTagList& tags) {
  std::vector<uint8_t> atoms;
  for (const auto& [key, value] : tags) {
    std::vector<uint8_t> a = FreeformAtom(Lower(key), value);
    atoms.insert(atoms.end(), a.begin(), a.end());
  }
  auto moov = BoxAt(d, 0, d.size());
  if (!moov) return false;
  auto udta = Child(d, *moov, 0, "udta");
  if (!udta) {
    std::vector<uint8_t> meta = Text(0, "");
    std::vector<uint8_t> part = MetadataHandler();
    meta.insert(meta.end(), part.begin(), part.end());
    part = Box("ilst", atoms);
    meta.insert(meta.end(), part.begin(), part.end());
    return Splice(d, moov->End, 0, Box("udta", Box("meta", meta)), {*moov});
  }
  auto meta = Child(d, *udta, 0, "meta");
  if (!meta) {
    std::vector<uint8_t> content = Text(0, "");
    std::vector<uint8_t> part = MetadataHandler();
    content.insert(content.end(), part.begin(), part.end());
    part = Box("ilst", atoms);
    content.insert(content.end(), part.begin(), part.end());
    return Splice(d, udta->End, 0, Box("meta", content), {*moov, *udta});
  }
  const size_t skip = MetaSkip(d, *meta);
  auto handler = Child(d, *meta, skip, "hdlr");
  if (!handler || handler->End < handler->Content() + 12 ||
      memcmp(&d[handler->Content() + 8], "mdir", 4) != 0)
    return false;
  auto ilst = Child(d, *meta, skip, "ilst");
  if (!ilst) return Splice(d, meta->End, 0, Box("ilst", atoms), {*moov, *udta, *meta});
  std::vector<uint8_t> content;
  for (size_t at = ilst->Content(); at < ilst->End;) {
    auto item = BoxAt(d, at, ilst->End);
    if (!item) return false;
    at = item->End;
    if (item->Is("----") && Replaced(FreeformName(d, *item), tags)) continue;
    content.insert(content.end(), d.begin() + static_cast<ptrdiff_t>(item->Start),
                   d.begin() + static_cast<ptrdiff_t>(item->End));
  }
  content.insert(content.end(), atoms.begin(), atoms.end());
  return Splice(d, ilst->Start, ilst->End - ilst->Start, Box("ilst", content),
                {*moov, *udta, *meta});
}

// Moves the chunk offsets that point past `after` by `delta` (stco and co64 of every track).
bool MoveChunkOffsets(std::vector<uint8_t>& d, uint64_t after, int64_t delta) {
  auto moov = BoxAt(d, 0, d.size());
  if (!moov) return false;
  for (size_t at = moov->Content(); at < moov->End;) {
    auto trak = BoxAt(d, at, moov->End);
    if (!trak) return false;
    at = trak->End;
    if (!trak->Is("trak")) continue;
    auto mdia = Child(d, *trak, 0, "mdia");
    auto minf = mdia ? Child(d, *mdia, 0, "minf") : std::nullopt;
    auto stbl = minf ? Child(d, *minf, 0, "stbl") : std::nullopt;
    if (!stbl) continue;
    for (auto [type, width] : {std::pair{"stco", 4}, std::pair{"co64", 8}}) {
      auto table = Child(d, *stbl, 0, type);
      if (!table || table->End < table->Content() + 8) continue;
      const uint64_t count = BE(&d[table->Content() + 4], 4);
      if (count > (table->End - table->Content() - 8) / static_cast<size_t>(width)) return false;
      for (uint64_t i = 0; i < count; ++i) {
        const size_t field = table->Content() + 8 + i * static_cast<size_t>(width);
        uint64_t offset = BE(&d[field], width);
        if (offset <= after) continue;
        offset += static_cast<uint64_t>(delta);
        if (width == 4 && offset > 0xFFFFFFFFu) return false;
        std::vector<uint8_t> put;
        PutBE(put, offset, width);
        std::copy(put.begin(), put.end(), d.begin() + static_cast<ptrdiff_t>(field));
      }
    }
  }
  return true;
}

// The file's moov box (offset and size) and whether media data follows it.
bool FindMoov(int fd, off_t* moovAt, uint64_t* moovSize, bool* dataAfter) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *moovSize = 0;
  *dataAfter = false;
  for (off_t at = 0; at + 8 <= st.st_size;) {
    uint8_t h[16];
    if (!ReadAt(fd, h, 8, at)) return false;
    uint64_t size = BE(h, 4);
    if (size == 1) {
      if (!ReadAt(fd, h + 8, 8, at + 8)) return false;
      size = BE(h + 8, 8);
    } else if (size == 0) {
      size = static_cast<uint64_t>(st.st_size - at);
    }
    if (size < 8 || size > static_cast<uint64_t>(st.st_size - at)) return false;
    if (memcmp(h + 4, "moov", 4) == 0) {
      if (*moovSize) return false;  // two: which one counts is anybody's guess
      *moovAt = at, *moovSize = size;
    } else if (memcmp(h + 4, "mdat", 4) == 0 && *moovSize) {
      *dataAfter = true;
    } else if (memcmp(h + 4, "moof", 4) == 0) {
      return false;  // fragments carry their own offsets
    }
    at += static_cast<off_t>(size);
  }
  return *moovSize > 0 && *moovSize <= kMaxMoov;
}

}  // namespace

std::string WriteMp4Tags(int fd, const std::string& path, const TTagList& tags) {
  const std::string unsupported = path + ": 不支持的 MP4 文件结构";
  off_t moovAt = 0;
  uint64_t moovSize = 0;
  bool dataAfter = false;
  if (!FindMoov(fd, &moovAt, &moovSize, &dataAfter)) return unsupported;
  std::vector<uint8_t> moov(moovSize);
  if (!ReadAt(fd, moov.data(), moov.size(), moovAt)) return SysError(path);
  if (!SetFreeformAtoms(moov, tags)) return unsupported;
  const int64_t delta = static_cast<int64_t>(moov.size()) - static_cast<int64_t>(moovSize);
  if (dataAfter && delta != 0 && !MoveChunkOffsets(moov, static_cast<uint64_t>(moovAt), delta))
    return unsupported;
  return ReplaceRange(fd, moovAt, moovSize, moov) ? "" : SysError(path);
}

}  // namespace audiotags
