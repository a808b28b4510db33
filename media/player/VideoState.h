// One playback of one file: the reader, decoders, queues, clocks and threads behind the
// preview player. Created by the player's Open, closed and freed when the playback ends.
//
// Threads: the reader fills the packet queues; the video thread decodes and filters pictures
// into the picture queue; the subtitle thread decodes bitmap subtitles; the refresh thread asks
// the play thread (SDL events) to show due pictures; SDL's audio thread pulls sound through the
// audio callback. Flags read across threads are atomics; each queue has its own lock.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/AVHolders.h"
#include "base/AVLibs.h"
#include "base/SDLHolders.h"
#include "media/player/Clocks.h"
#include "media/player/PacketQueue.h"
#include "media/player/PictureQueue.h"
#include "media/player/PlaybackHost.h"
#include "media/player/PlayerTypes.h"

namespace player {

// What the playback copies from its owner at open.
struct TPlaybackOptions {
  std::string FileName;
  const AVInputFormat* iformat = nullptr;
  bool Paused = false;
  bool DisableAudio = false, DisableVideo = false, DisableDisplay = false;
  int FrameWidth = 0, FrameHeight = 0;
  int wanted_stream[AVMEDIA_TYPE_NB] = {-1, -1, -1, -1, -1};
  int64_t start_time = AV_NOPTS_VALUE;
  bool genpts = false;
  int workaround_bugs = 1, lowres = 0, idct_algo = 0, error_concealment = 3;
  bool fast = false;
  int decoder_reorder_pts = -1;
  int framedrop = 1;
  int rdftspeed = 20;
  Tav_sync_type av_sync_type = AV_SYNC_AUDIO_MASTER;
  std::string VideoFilters;
  int sws_flags = SWS_BICUBIC;
};

// Starts a playback's reader thread; tests put a starter here that fails as a system out of
// threads would. nullptr restores the plain start.
using TThreadStarter = std::thread (*)(std::function<void()> body);
void SetReaderThreadStarter(TThreadStarter starter);

// Shared by the player and the reader thread: a reader left behind in a stalled read keeps the
// playback alive until it returns.
class TVideoState : public std::enable_shared_from_this<TVideoState> {
 public:
  TVideoState(TPlaybackHost& host, const TPlaybackOptions& options);
  ~TVideoState();
  TVideoState(const TVideoState&) = delete;
  TVideoState& operator=(const TVideoState&) = delete;

  // Starts the reader and waits (serving main-thread calls) until the input is open or failed.
  // On failure the reason is in the host's LastErrMsg and the record must be closed.
  bool Open();
  // Ends every thread and frees the decoders; textures are left to the play thread. A reader
  // stuck in a read of a stalled source is left to finish on its own; its share of the
  // playback frees it then.
  void Close();

  // Stream components (also used by stream switching).
  bool StreamComponentOpen(int streamIndex);
  void StreamComponentClose(int streamIndex);

  void RequestSeek(int64_t pos, int64_t rel, int flags);
  // A newly opened stream at the end of the file gets its end marker too.
  void ForgetEndMarker(int kind) { end_marked &= ~(1 << kind); }
  // The pipeline side of pause toggling (the owner does its waits first).
  void TogglePause();

  double AudioClock();
  double VideoClock();
  double ExternalClock();
  double MasterClock();
  TClockSource Master() const;

  // Play thread: the refresh step. advance = false redisplays without moving on.
  void RefreshStep(bool advance);
  // Play thread: draws the picture last shown again (the window was uncovered or moved).
  void Redisplay();
  // Play thread: a picture slot needs a texture of its size (SDL event "allocate picture").
  void AllocatePicture();
  // Play thread: frees every texture of the picture queue.
  void ReleaseTextures();
  // Any other thread: the textures are left to their renderer, which frees them with itself.
  void AbandonTextures();
  // Play thread: around a new renderer, the queued pictures' textures are dropped and made
  // again (their pictures are uploaded anew).
  void DropTextures();
  void RestoreTextures();
  // A copy of the picture last shown (nullptr before the first); its time in seconds.
  TFramePtr ShownFrame(double& pts);

  // Audio callback (SDL's audio thread).
  static void SDLCALL AudioCallback(void* userdata, Uint8* stream, int len);

  // -- Fields. Names follow the pipeline's own vocabulary.
  TPlaybackHost& Host;
  TPlaybackOptions opt;
  std::atomic<int> abort_request{0};
  std::atomic<int> paused{0};
  int last_paused = 0;
  std::atomic<int> seek_req{0};
  int seek_flags = 0;
  int64_t seek_pos = 0, seek_rel = 0;
  double seek_target = -1;  // seconds in stream time; pictures before it are not shown
  std::mutex seek_lock;     // seek_pos, seek_rel, seek_flags, seek_target
  std::atomic<int> read_pause_return{0};
  TInputContextPtr ic;

  // Audio.
  std::atomic<int> audio_stream{-1};
  AVStream* audio_st = nullptr;
  TCodecContextPtr audio_dec;
  TPacketQueue audioq;
  TSDLAudioDevice audio_dev;
  int audio_hw_buf_size = 0;
  int audio_channels = 0, audio_rate = 0;  // of the device
  std::atomic<double> audio_clock{0};
  TAudioDiff audio_diff;
  std::vector<uint8_t> audio_buf;  // signed 16-bit interleaved
  unsigned audio_buf_size = 0;
  int audio_buf_index = 0;
  std::atomic<int> audio_unplayed{0};           // bytes of audio_buf not yet handed to SDL
  std::atomic<int64_t> audio_callback_time{0};  // library clock, microseconds
  TPacketPtr audio_pkt;
  bool audio_pkt_pending = false;  // audio_pkt was sent, frames may follow
  TFramePtr audio_frame;
  TSwrContextPtr swr_ctx;
  int swr_src_fmt = -1, swr_src_rate = 0;
  AVChannelLayout swr_src_layout{};

  // Audio picture.
  std::atomic<int> show_audio{0};
  std::mutex sample_lock;  // sample_array, sample_array_index
  std::vector<int16_t> sample_array = std::vector<int16_t>(kSampleArraySize);
  int sample_array_index = 0;
  int last_i_start = 0;
  TTXContextPtr rdft;
  av_tx_fn rdft_fn = nullptr;
  int rdft_bits = 0;
  std::vector<float> rdft_in;
  std::vector<AVComplexFloat> rdft_out[2];
  int xpos = 0;

  // Subtitles.
  std::thread subtitle_tid;
  std::atomic<int> subtitle_stream{-1};
  std::atomic<int> subtitle_stream_changed{0};
  AVStream* subtitle_st = nullptr;
  TCodecContextPtr subtitle_dec;
  TPacketQueue subtitleq;
  TSubpictureQueue subpq;

  // Video.
  std::thread video_tid;
  std::atomic<int> video_stream{-1};
  AVStream* video_st = nullptr;
  TCodecContextPtr video_dec;
  TPacketQueue videoq;
  TFrameTimer timer;  // under pictq's lock
  std::atomic<double> video_clock{0};
  std::atomic<double> video_current_pts{0};
  std::atomic<double> video_current_pts_drift{0};
  std::atomic<int64_t> video_current_pos{-1};
  TPictureQueue pictq;
  bool shown_since_flush = false;  // under pictq's lock
  int shown_slot = -1;             // slot of the picture last shown; under pictq's lock
  TFramePtr shown_frame;           // under shown_lock
  double shown_pts = 0;
  std::mutex shown_lock;
  int64_t faulty_pts = 0, faulty_dts = 0;
  int64_t last_dts_for_fault_detection = AV_NOPTS_VALUE;
  int64_t last_pts_for_fault_detection = AV_NOPTS_VALUE;
  TFilterGraphPtr graph;
  AVFilterContext* in_video_filter = nullptr;
  AVFilterContext* out_video_filter = nullptr;
  std::atomic<float> skip_frames{1};
  float skip_frames_index = 0;
  std::atomic<int> refresh{0};
  bool video_draining = false;

  // Picture area inside the window.
  std::atomic<int> width{0}, height{0};
  int xleft = 0, ytop = 0;

  // Status.
  std::atomic<int> Opened{0};
  int64_t StartTime = 0;
  int64_t Duration = -1;
  int64_t AudioDuration = -1;
  bool IsImage2 = false;
  bool IsDevice = false;
  std::atomic<int> ErrorEOF{0};
  std::atomic<int> EventEOF{0};
  std::atomic<int> ReachEOF{0};
  std::atomic<int> Reading{0};
  std::atomic<int> open_paused{0};
  std::atomic<int> seek_paused{0};
  std::atomic<int> seek_done{0};
  std::atomic<int> seek_flushed{0};
  std::atomic<int> end_marked{0};  // bit per stream kind: its end marker is queued

  std::thread parse_tid, refresh_tid;
  std::atomic<int> refresh_ended{0};  // Close has joined the refresh thread
  std::mutex close_lock;              // closing the components against a reader left behind
  // Set once, under close_lock, by the reader on its way out or by Close leaving it behind:
  // whoever sets it closes the stream components.
  std::atomic<bool> components_closed{false};

 private:
  void ReaderMain();
  bool ReaderOpen();
  void ReaderLoop();
  void ReaderEnd(bool failed);
  bool QueuesFull() const;
  void DoSeek();
  // Queues the end-of-stream marker of each open stream that has none since the last seek.
  void QueueEndMarkers();

  void VideoMain();
  bool ConfigureVideoFilters();
  int DecodeVideoPicture(AVFrame* frame, AVPacket* pkt);
  int GetVideoPicture(AVFrame* frame);
  void FlushVideo();
  // 1 queued, 0 dropped for a seek, −1 aborted.
  int QueuePicture(TFramePtr frame, double pts, int64_t pos);

  void SubtitleMain();
  void RefreshMain();

  void FillAudio(uint8_t* stream, int len);
  int DecodeAudioBuffer(double& pts);
  bool ConvertAudioFrame(AVFrame* frame);
  void UpdateSampleDisplay(const int16_t* samples, int bytes);
  int SynchronizeAudio(int size);

  void Display(TVideoPicture* vp);
  // source: a picture to draw through vp's texture instead of vp's own.
  void DrawPicture(TVideoPicture& vp, AVFrame* source = nullptr);
  // Draws the picture last shown again (under pictq's lock).
  void RedisplayShown();
  void DrawAudioPicture();
  void BlendSubtitle(AVFrame* frame, double pts);
};

}  // namespace player
