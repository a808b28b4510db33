// The least a converter must do per file, for comparison: open the input, read its stream
// information, decode its first audio stream and encode it into a FLAC file of the same rate,
// channels and sample format (16-bit sources). Nothing else: no options, no FIFO, no checks.
//
//   floor_driver INPUT-FOLDER OUTPUT-FOLDER
//
// Prints the CPU time per file. Exits non-zero when a file fails.
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/AVHolders.h"
#include "base/FFmpegLoader.h"

namespace {

// CPU time the whole process has used, user plus system, in seconds. The microsecond fields are
// added before dividing, so 1 s 400000 µs of user time and 0 s 700000 µs of system time give 2.1.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Returns the bare names of the folder's entries, sorted so files are always converted in the same
// order. Names that start with a dot, including "." and "..", are skipped. Non-dot subfolder names
// stay in the list. A folder that cannot be opened yields an empty list.
std::vector<std::string> FilesOf(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') files.push_back(e->d_name);
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Encodes what the encoder gives back into the output.
bool Drain(AVCodecContext* enc, AVFormatContext* oc, AVPacket* pkt) {
  for (;;) {
    int r = ff::avcodec_receive_packet(enc, pkt);
    // EAGAIN means the encoder wants more input and EOF means it has been fully flushed; either
    // way this drain has succeeded and the caller moves on.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    // Packets carry timestamps in the encoder's 1/sample-rate base, while the muxer's stream may
    // use another base once the header is written, so they are rescaled before writing.
    ff::av_packet_rescale_ts(pkt, enc->time_base, oc->streams[0]->time_base);
    pkt->stream_index = 0;
    if (ff::av_write_frame(oc, pkt) < 0) return false;
  }
}

// Returns true only when the header, every encoded frame, the flush and the trailer all succeeded.
// Early returns leave the opened contexts to their holders.
bool Convert(const std::string& in, const std::string& out) {
  AVFormatContext* ic = nullptr;
  if (ff::avformat_open_input(&ic, in.c_str(), nullptr, nullptr) < 0) return false;
  TInputContextPtr input(ic);
  if (ff::avformat_find_stream_info(ic, nullptr) < 0) return false;
  // A file with no audio stream fails here.
  int s = ff::av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (s < 0) return false;
  const AVCodec* decoder = ff::avcodec_find_decoder(ic->streams[s]->codecpar->codec_id);
  TCodecContextPtr dec(ff::avcodec_alloc_context3(decoder));
  ff::avcodec_parameters_to_context(dec.get(), ic->streams[s]->codecpar);
  if (ff::avcodec_open2(dec.get(), decoder, nullptr) < 0) return false;

  const AVCodec* encoder = ff::avcodec_find_encoder(AV_CODEC_ID_FLAC);
  TCodecContextPtr enc(ff::avcodec_alloc_context3(encoder));
  enc->sample_rate = dec->sample_rate;
  enc->time_base = {1, dec->sample_rate};
  // Decoded frames go to the encoder without conversion, so this fixed interleaved 16-bit format
  // must be the decoder's own output format.
  enc->sample_fmt = AV_SAMPLE_FMT_S16;
  ff::av_channel_layout_copy(&enc->ch_layout, &dec->ch_layout);
  if (ff::avcodec_open2(enc.get(), encoder, nullptr) < 0) return false;

  AVFormatContext* oc = nullptr;
  if (ff::avformat_alloc_output_context2(&oc, nullptr, "flac", out.c_str()) < 0) return false;
  TFormatContextPtr output(oc);
  AVStream* st = ff::avformat_new_stream(oc, nullptr);
  ff::avcodec_parameters_from_context(st->codecpar, enc.get());
  st->time_base = enc->time_base;
  if (ff::avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  // A failed header does not return early: ok stays false, the read loop is skipped, and the
  // output is still closed below.
  bool ok = ff::avformat_write_header(oc, nullptr) >= 0;

  TPacketPtr pkt(ff::av_packet_alloc()), opkt(ff::av_packet_alloc());
  TFramePtr frame(ff::av_frame_alloc());
  int64_t next = 0;
  auto encode = [&](AVFrame* f) {
    // pts counts samples since the start, which matches the 1/sample-rate time base: frames of
    // 1152 samples get 0, 1152 and 2304. The null flush frame gets no pts.
    if (f) f->pts = next, next += f->nb_samples;
    return ff::avcodec_send_frame(enc.get(), f) >= 0 && Drain(enc.get(), oc, opkt.get());
  };
  while (ok && ff::av_read_frame(ic, pkt.get()) >= 0) {
    // Packets of other streams are only unreferenced, and a packet the decoder refuses is skipped
    // without ending the conversion.
    if (pkt->stream_index == s && ff::avcodec_send_packet(dec.get(), pkt.get()) >= 0)
      while (ok && ff::avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
        ok = encode(frame.get());
        ff::av_frame_unref(frame.get());
      }
    ff::av_packet_unref(pkt.get());
  }
  // The null frame flushes the encoder and drains its last packets; the trailer is written only
  // after that.
  ok = ok && encode(nullptr) && ff::av_write_trailer(oc) >= 0;
  // Runs whether or not the conversion succeeded, so the output is always closed.
  ff::avio_closep(&oc->pb);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor_driver INPUT-FOLDER OUTPUT-FOLDER\n");
    return 2;
  }
  // The libraries are loaded once, before any ff:: call in Convert.
  if (!FFLoader().Load(kEngineLibraries)) {
    fprintf(stderr, "%s\n", FFLoader().LastErrMsg().c_str());
    return 2;
  }
  std::vector<std::string> files = FilesOf(argv[1]);
  double cpu = CpuSeconds();
  int failed = 0;
  for (const std::string& f : files) {
    // "song.mp3" becomes "song.flac". For a name with no dot, rfind gives npos and substr keeps
    // the whole name.
    std::string stem = f.substr(0, f.rfind('.'));
    if (!Convert(std::string(argv[1]) + "/" + f, std::string(argv[2]) + "/" + stem + ".flac"))
      ++failed;
  }
  // Failed files are included in the timing, and the average is taken over every listed entry; an
  // empty folder prints 0.
  cpu = CpuSeconds() - cpu;
  printf("files=%zu failed=%d cpu_ms_per_file=%.2f\n", files.size(), failed,
         files.empty() ? 0.0 : cpu * 1000 / files.size());
  return failed ? 1 : 0;
}
