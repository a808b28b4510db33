// What every piece of one playback shares: the options it was opened with, the facts the reader
// learns about the file, and the flags that pause, seek and end it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/AVLibs.h"
#include "media/player/PlayerTypes.h"

namespace player {

// What the playback copies from its player at open.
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

// Written by the reader before any decoder starts and before the open is reported; only read
// afterwards.
struct TInputFacts {
  int64_t StartTime = 0;  // microseconds
  int64_t Duration = -1;  // microseconds, −1 unknown
  bool IsImage2 = false;
  bool IsDevice = false;
};

// The flags every thread of a playback reads; each is an atomic, the seek request has its lock.
struct TPlaybackControl {
  std::atomic<int> abort_request{0};
  std::atomic<int> paused{0};
  std::atomic<int> open_paused{0};  // opened paused: counts the first pictures, then psPause
  std::atomic<int> read_pause_return{0};

  // A seek is asked for by the player (seek_req), carried out by the reader (seek_done, the
  // queues flushed) and ended by the video thread once its decoder has flushed (seek_flushed).
  std::atomic<int> seek_req{0};
  std::atomic<int> seek_paused{0};  // asked for while paused: the decoders run until it is shown
  std::atomic<int> seek_done{0};
  std::atomic<int> seek_flushed{0};
  std::mutex seek_lock;  // seek_pos, seek_rel, seek_flags, seek_target
  int seek_flags = 0;
  int64_t seek_pos = 0, seek_rel = 0;
  double seek_target = -1;  // seconds in stream time; pictures before it are not shown

  // The end of the file: met by the reader with every queue empty, told once by the player.
  std::atomic<int> ReachEOF{0};
  std::atomic<int> EventEOF{0};

  // A picture decoded now comes from before a seek on its way.
  bool SeekPending() const { return seek_req || (seek_done && !seek_flushed); }
};

}  // namespace player
