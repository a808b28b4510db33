/*
 * Runs the reader thread of a playback. It opens the input, picks and opens one stream per kind,
 * then demultiplexes packets into the components' queues while following pause, seek and end of
 * input. The thread holds a share of the playback and publishes its state in FOpened (0 pending, 1
 * open, negative failed), which Open polls. The components are closed only once: by End on the
 * thread, or by Finish when the thread has not got there within a second. FCloseLock and
 * FComponentsClosed decide which one does it.
 */
#include "media/player/Reader.h"

#include <chrono>

#include "base/AVErrors.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/UnicodeProtocol.h"

namespace player {

namespace {

// Optional hook that creates the reader thread; when it is null, a plain std::thread runs the
// body.
TThreadStarter gReaderStarter = nullptr;

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Asks the library to give up a blocking call once the playback is being closed; each playback
// has its own callback, so several players in one process do not disturb each other.
int DecodeInterrupt(void* ctx) {
  return static_cast<TPlaybackControl*>(ctx)->abort_request.load();
}

// The kinds of the reader's components, in their order.
const int kStreamKinds[] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE};

}  // namespace

void SetReaderThreadStarter(TThreadStarter starter) {
  gReaderStarter = starter;
}

TReader::TReader(TPlaybackHost& host, const TPlaybackOptions& options, TPlaybackControl& control,
                 TInputFacts& facts, TPlaybackLinks& links, TStreamComponent& video,
                 TStreamComponent& audio, TStreamComponent& subtitles)
    : Host(host),
      Opt(options),
      Control(control),
      Facts(facts),
      Links(links),
      FComponents{&video, &audio, &subtitles} {}

bool TReader::Start(std::shared_ptr<void> keepAlive) {
  try {
    // The lambda owns keepAlive, so the playback stays alive while the thread's body exists, even
    // after Finish detaches it.
    auto body = [this, keepAlive = std::move(keepAlive)] { Main(); };
    FThread = gReaderStarter ? gReaderStarter(body) : std::thread(body);
    return true;
  } catch (const std::system_error&) {
    // No reader ran, so no component was opened.
    FComponentsClosed = true;
    FOpened = -2;
    Host.PipelineSetLastErrMsg("SDL_CreateThread() failed.");
    return false;
  }
}

// Waits up to one second in 5 ms steps for the thread to close the components. If it has not,
// Finish closes them under FCloseLock and detaches the thread; End later finds FComponentsClosed
// set and skips closing. Otherwise it joins.
void TReader::Finish() {
  // Releases the wait in Main that keeps the input open until the rest of the playback has
  // stopped.
  FOthersEnded = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!FComponentsClosed && std::chrono::steady_clock::now() < deadline) Sleep(5);
  {
    std::lock_guard lock(FCloseLock);
    if (!FComponentsClosed) {
      FComponentsClosed = true;
      Links.CloseComponents();
      FThread.detach();
      return;
    }
  }
  if (FThread.joinable()) FThread.join();
}

void TReader::Main() {
  bool ok = false;
  try {
    ok = OpenInput();
  } catch (const FFmpegException& e) {
    Host.PipelineSetLastErrMsg(e.what());
  }
  if (ok) {
    FOpened = 1;
    try {
      ReadLoop();
    } catch (const FFmpegException& e) {
      if (!Control.abort_request) Host.PipelineReport(llError, e.what());
    }
    // The playback stays until it is closed; its components are closed only once nothing
    // else of it runs.
    while (!Control.abort_request) Sleep(100);
    while (!FOthersEnded) Sleep(1);
  }
  // A failed open also posts Quit to the play thread from End.
  End(!ok);
}

bool TReader::OpenInput() {
  std::string libName = ToLibFileName(Opt.FileName);
  AVFormatContext* input = ff::avformat_alloc_context();
  if (!input) throw FFmpegException("av_mallocz() failed.");
  // Set before the open, so a blocking open or read gives up once abort_request is raised.
  input->interrupt_callback = {DecodeInterrupt, &Control};
  TDictionary params;
  if (Opt.FrameWidth > 0 && Opt.FrameHeight > 0)
    params.Set("video_size",
               std::to_string(Opt.FrameWidth) + "x" + std::to_string(Opt.FrameHeight));
  // The library frees the context when the open fails.
  int err = ff::avformat_open_input(&input, libName.c_str(), Opt.iformat, params.Ptr());
  if (err < 0) {
    Host.PipelineSetLastErrMsg(Opt.FileName + ": " + AVErrorText(err));
    return false;
  }
  FInput.reset(input);
  AVFormatContext* ic = FInput.get();
  if (Opt.genpts) ic->flags |= AVFMT_FLAG_GENPTS;
  err = ff::avformat_find_stream_info(ic, nullptr);
  if (err < 0) {
    Host.PipelineSetLastErrMsg(Opt.FileName + ": could not find codec parameters");
    return false;
  }
  // Probing may have read to the end of a short input; the flag is cleared so the read loop does
  // not treat that as the end at once.
  if (ic->pb) ic->pb->eof_reached = 0;
  Host.NoteSeekByBytes((ic->iformat->flags & AVFMT_TS_DISCONT) != 0);
  std::string fmt = ic->iformat->name ? ic->iformat->name : "";
  Facts.IsImage2 = fmt == "image2";
  Facts.IsDevice = fmt == "video4linux2,v4l2" || fmt == "x11grab" || fmt == "vfwcap";
  Facts.StartTime = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  Facts.Duration = ic->duration != AV_NOPTS_VALUE ? ic->duration : -1;

  if (Opt.start_time != AV_NOPTS_VALUE) {
    // start_time counts from the file's own start: an option of 5 s on a file starting at 1.4 s
    // seeks to 6400000 (6.4 s). A failed seek is only reported.
    int64_t ts = Opt.start_time + (ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0);
    if (ff::avformat_seek_file(ic, -1, INT64_MIN, ts, INT64_MAX, 0) < 0)
      Host.PipelineReport(llError, StrFmt("%s: could not seek to position %0.3f",
                                          Opt.FileName.c_str(), ts / 1000000.0));
  }
  ChooseStreams();
  // FComponents[0] is video and [1] audio; the open fails only when neither opened, so subtitles
  // alone are not enough.
  if (!FComponents[0]->Active() && !FComponents[1]->Active()) {
    Host.PipelineSetLastErrMsg(Opt.FileName + ": could not open codecs, no stream to play.");
    return false;
  }
  return true;
}

// Per kind, the wanted ordinal among the streams of that kind, or the library's best stream of
// that kind; sound is opened first.
void TReader::ChooseStreams() {
  AVFormatContext* ic = FInput.get();
  int chosen[AVMEDIA_TYPE_NB] = {-1, -1, -1, -1, -1};
  int seen[AVMEDIA_TYPE_NB] = {};
  // Every stream starts discarded. wanted_stream picks the n-th stream of its kind: wanted 1, with
  // audio at indices 2 and 5, chooses index 5.
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream* st = ic->streams[i];
    st->discard = AVDISCARD_ALL;
    int kind = st->codecpar->codec_type;
    if (kind < 0 || kind >= AVMEDIA_TYPE_NB) continue;
    int ordinal = seen[kind]++;
    if (Opt.wanted_stream[kind] == ordinal && chosen[kind] < 0) chosen[kind] = static_cast<int>(i);
  }
  // Subtitles follow the video setting. With wanted −1 the library's best stream is taken; a
  // wanted ordinal that matched no stream leaves the kind unopened.
  for (int kind : kStreamKinds) {
    bool allowed = kind == AVMEDIA_TYPE_AUDIO ? !Opt.DisableAudio : !Opt.DisableVideo;
    if (!allowed) {
      chosen[kind] = -1;
      continue;
    }
    if (Opt.wanted_stream[kind] == -1) {
      int best = ff::av_find_best_stream(ic, AVMediaType(kind), -1, -1, nullptr, 0);
      chosen[kind] = best >= 0 ? best : -1;
    }
  }
  for (int kind : {AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_SUBTITLE})
    if (chosen[kind] >= 0) Links.OpenComponent(chosen[kind]);
}

int64_t TReader::QueuedBytes() const {
  int64_t bytes = 0;
  for (const TStreamComponent* c : FComponents) bytes += c->Queue().Size();
  return bytes;
}

// Full when all queues together exceed 15 MiB, or when every active queue has enough: audio over
// 327680 bytes, video and subtitles over 5 packets. An inactive component counts as satisfied.
bool TReader::QueuesFull() const {
  if (QueuedBytes() > kMaxQueueSize) return true;
  const TStreamComponent& video = *FComponents[0];
  const TStreamComponent& audio = *FComponents[1];
  const TStreamComponent& subtitles = *FComponents[2];
  return (!audio.Active() || audio.Queue().Size() > kMinAudioQueueSize) &&
         (!video.Active() || video.Queue().Count() > kMinFrames) &&
         (!subtitles.Active() || subtitles.Queue().Count() > kMinFrames);
}

void TReader::DoSeek() {
  AVFormatContext* ic = FInput.get();
  int64_t target, rel;
  int flags;
  {
    std::lock_guard lock(Control.seek_lock);
    target = Control.seek_pos;
    rel = Control.seek_rel;
    flags = Control.seek_flags;
  }
  bool video = FComponents[0]->Active();
  // A forward relative seek accepts nothing before just past the old position: from 10 s by +5 s,
  // target 15000000 and minTs 10000002. A backward seek bounds maxTs the same way.
  int64_t minTs = rel > 0 ? target - rel + 2 : INT64_MIN;
  int64_t maxTs = rel < 0 ? target - rel - 2 : INT64_MAX;
  int ret = ff::avformat_seek_file(ic, -1, minTs, target, maxTs, flags);
  // Fallbacks: av_seek_frame with the same flags, then with the direction flipped.
  if (ret < 0) ret = ff::av_seek_frame(ic, -1, target, flags);
  if (ret < 0) ret = ff::av_seek_frame(ic, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
  if (ret < 0) {
    Host.PipelineReport(llError, Opt.FileName + ": error while seeking");
    if (video) Host.PictEvent().Set();
  } else {
    {
      std::lock_guard lock(Control.seek_lock);
      // Byte and any-frame seeks get no time target (−1); otherwise the target in seconds, e.g.
      // 15000000 gives 15.0.
      Control.seek_target = (flags & (AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY))
                                ? -1
                                : static_cast<double>(target) / AV_TIME_BASE;
    }
    // Sound and subtitles first; the video queue last, once the video thread is to wait for
    // the flush.
    for (TStreamComponent* c : {FComponents[1], FComponents[2], FComponents[0]}) {
      if (!c->Active()) continue;
      c->Queue().Flush();
      if (c == FComponents[0]) {
        // Cleared and reset before the flush marker enters the video queue, so the video thread
        // cannot report its flush before this reset.
        Control.seek_flushed = 0;
        Host.PictEvent().Reset();
      }
      c->Queue().PutFlush();
    }
  }
  // A seek restarts the end bookkeeping: read errors are reported again, and end markers are
  // queued again.
  FErrorEOF = false;
  Control.ReachEOF = 0;
  FEndMarked = 0;
  Control.seek_done = 1;  // before the request ends, so no picture from before it slips through
  Control.seek_req = 0;
  Host.SeekEvent().Set();
  // Without video no picture will end the seek, so the reader ends it here.
  if (!video) Host.ClearSeeking();
  if (ic->pb) ic->pb->eof_reached = 0;
}

void TReader::QueueEndMarkers() {
  // One empty packet per open component, tagged with its stream index; FEndMarked allows one per
  // kind until a seek clears it.
  for (int i = 0; i < 3; ++i) {
    int index = FComponents[i]->Index();
    int kind = kStreamKinds[i];
    if (index < 0 || (FEndMarked & (1 << kind))) continue;
    FEndMarked |= 1 << kind;
    FComponents[i]->Queue().PutEmpty(index);
  }
}

void TReader::ReadLoop() {
  AVFormatContext* ic = FInput.get();
  TPacketPtr pkt(ff::av_packet_alloc());
  bool eof = false;
  const TStreamComponent& video = *FComponents[0];
  while (!Control.abort_request) {
    // Only changes of the shared flag reach the input; read_pause_return keeps av_read_pause's
    // result for TogglePause.
    if (Control.paused != FLastPaused) {
      FLastPaused = Control.paused;
      if (FLastPaused)
        Control.read_pause_return = ff::av_read_pause(ic);
      else
        ff::av_read_play(ic);
    }
    if (Control.seek_req) {
      DoSeek();
      eof = false;
    }
    if (QueuesFull()) {
      Sleep(10);
      continue;
    }
    // At the end the loop keeps turning so a seek can restart reading; ReachEOF is raised only
    // once every queue is down to 0 bytes.
    if (eof || (ic->pb && ic->pb->eof_reached)) {
      eof = true;
      QueueEndMarkers();
      // A seek still waiting for its first picture is answered by the video thread (with the
      // picture, or when the stream runs out before one).
      if (video.Active() && !Control.seek_done) Host.PictEvent().Set();
      Sleep(10);
      if (QueuedBytes() == 0) Control.ReachEOF = 1;
      continue;
    }
    // Marks the span inside av_read_frame, which can block on a stalled source; Reading() reports
    // it.
    FReading = 1;
    int ret = ff::av_read_frame(ic, pkt.get());
    FReading = 0;
    if (Control.abort_request) break;
    if (ret < 0) {
      // EAGAIN means nothing is available yet; the read is retried after 10 ms.
      if (ret == AVERROR(EAGAIN)) {
        Sleep(10);
        continue;
      }
      if (video.Active() && (ret != AVERROR_EOF || !Control.seek_done)) Host.PictEvent().Set();
      // Reported once until a seek clears FErrorEOF; image2 sequences end without a report.
      if (!Facts.IsImage2 && !FErrorEOF) {
        FErrorEOF = true;
        if (ret == AVERROR_EOF)
          Host.PipelineReport(llInfo, "reach end of file: " + Opt.FileName);
        else
          Host.PipelineReport(
              llError, StrFmt("error #%d while reading file: %s", ret, AVErrorText(ret).c_str()));
      }
      if (ret == AVERROR_EOF) {
        eof = true;
        continue;
      }
      // An I/O error on the byte stream ends the loop; other errors retry after 100 ms.
      if (ic->pb && ic->pb->error) break;
      Sleep(100);
      continue;
    }
    // Packets of streams without an open component are not queued; pkt is unreffed every round
    // either way.
    for (TStreamComponent* c : FComponents) {
      if (pkt->stream_index == c->Index()) {
        c->Queue().Put(pkt.get());
        break;
      }
    }
    ff::av_packet_unref(pkt.get());
  }
}

// Runs last on the reader thread. The exchange under FCloseLock tells whether Finish already
// closed the components; only the side that first sets FComponentsClosed closes them. On a failed
// open FOpened goes to −1 at once, so Open stops polling. It reaches −2 after the input is freed.
void TReader::End(bool failed) {
  bool left;
  {
    std::lock_guard lock(FCloseLock);
    left = FComponentsClosed.exchange(true);  // Finish gave up on us and closed them
  }
  if (failed) FOpened = -1;
  if (!left) Links.CloseComponents();
  FInput.reset();
  if (failed && !left) Host.PushSDLEvent(TPlayerEvent::Quit, this);
  if (failed) FOpened = -2;
}

}  // namespace player
