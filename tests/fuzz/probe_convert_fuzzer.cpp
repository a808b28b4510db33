// libFuzzer target: one input's bytes go through the media probe (read from memory by a custom
// I/O context) and through a short conversion to FLAC. The libraries are loaded at run time and
// carry no coverage instrumentation, so the fuzzer's guidance comes from the engine's own code;
// the sanitizers watch both.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/FFmpegLoader.h"
#include "base/FFmpegLogger.h"
#include "engine/FFmpeg.h"
#include "engine/OutputFiles.h"
#include "media/AVProbe.h"

namespace {

constexpr int kIOBufferSize = 4096;

struct TMemory {
  const uint8_t* Data;
  size_t Size;
  size_t Pos = 0;
};

int ReadMemory(void* opaque, uint8_t* buf, int size) {
  auto* m = static_cast<TMemory*>(opaque);
  size_t n = std::min(static_cast<size_t>(size), m->Size - m->Pos);
  if (n == 0) return AVERROR_EOF;
  memcpy(buf, m->Data + m->Pos, n);
  m->Pos += n;
  return static_cast<int>(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<TMemory*>(opaque);
  if (whence & AVSEEK_SIZE) return static_cast<int64_t>(m->Size);
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = static_cast<int64_t>(m->Pos);
      break;
    case SEEK_END:
      base = static_cast<int64_t>(m->Size);
      break;
    default:
      return -1;
  }
  int64_t pos = base + offset;
  if (pos < 0 || pos > static_cast<int64_t>(m->Size)) return -1;
  m->Pos = static_cast<size_t>(pos);
  return pos;
}

// The probe on a context whose bytes come from memory.
void ProbeFromMemory(const uint8_t* data, size_t size) {
  TMemory memory{data, size};
  auto* buffer = static_cast<uint8_t*>(ff::av_malloc(kIOBufferSize));
  AVIOContext* io =
      ff::avio_alloc_context(buffer, kIOBufferSize, 0, &memory, ReadMemory, nullptr, SeekMemory);
  AVFormatContext* ctx = ff::avformat_alloc_context();
  ctx->pb = io;
  ctx->probesize = 1 << 20;
  if (ff::avformat_open_input(&ctx, "", nullptr, nullptr) == 0) {
    ff::avformat_find_stream_info(ctx, nullptr);
    TAVProbe probe;
    probe.SetFileHandle(ctx);
    (void)probe.FileInfoText();
    probe.SetFileHandle(nullptr);
    ff::avformat_close_input(&ctx);
  }
  ff::av_freep(&io->buffer);
  ff::avio_context_free(&io);
}

// A borrowed context is read-only for the probe, so pictures are decoded from a file it opens.
void DecodePictures(const std::string& input) {
  TAVProbe probe;
  if (!probe.LoadFile(input) || probe.VideoStreamCount() == 0) return;
  for (int i = 0; i < 3 && probe.Decode(probe.FirstVideoStreamIndex()); ++i) {
  }
}

// A conversion of at most one second of the input to FLAC, into a tmpfs folder.
void ConvertToFlac(const std::string& input, const std::string& folder) {
  std::string output = folder + "/out.flac";
  {
    TCustomFFmpeg c;
    TOutputOptions o;
    o.AudioCodec = "flac";
    o.DisableVideo = true;
    o.ExtOptions = "t=1\n";
    if (c.AddInputFile(input) && c.SetOutputFile(output, &o))
      c.StartConvert(false, platform::tpNormal);
  }
  unlink(output.c_str());
}

std::string gFolder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!FFLoader().Load(kEngineLibraries)) {
    fprintf(stderr, "cannot load the FFmpeg libraries: %s\n", FFLoader().LastErrMsg().c_str());
    abort();
  }
  FFLogger().SetLogLevel(llQuiet);
  FFLogger().SetTriggerEventInMainThread(false);
  char pattern[] = "/dev/shm/brenvo-fuzz-XXXXXX";
  const char* folder = mkdtemp(pattern);
  if (!folder) abort();
  gFolder = folder;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProbeFromMemory(data, size);
  int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    std::string input = "/proc/self/fd/" + std::to_string(fd);
    DecodePictures(input);
    ConvertToFlac(input, gFolder);
  }
  close(fd);
  return 0;
}
