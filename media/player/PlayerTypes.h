// The preview player's enumerations, events and pipeline constants.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Bitmap.h"

namespace player {
class TCustomPlayer;
}

enum TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };
enum TRepeatType { rtNone, rtStop, rtLoop };
// What the picture area shows for a file without video.
enum TShowAudio { saNone, saWave, saRDFT };
enum TAudioDriver { adDefault, adDirectSound, adWaveOut };
enum TVideoDriver { vdDefault, vdDirectDraw, vdGDI };
enum Tav_sync_type { AV_SYNC_AUDIO_MASTER, AV_SYNC_VIDEO_MASTER, AV_SYNC_EXTERNAL_CLOCK };
using TAudioVolume = int;  // 0 … 128

using TFileOpenEvent =
    std::function<void(player::TCustomPlayer* Sender, int64_t ADuration, int AFrameWidth,
                       int AFrameHeight, int& AScreenWidth, int& AScreenHeight)>;
using TPositionEvent = std::function<void(player::TCustomPlayer* Sender, int64_t APTS)>;
using TPlayStateEvent = std::function<void(player::TCustomPlayer* Sender, TPlayState AState)>;
using THookEvent =
    std::function<void(player::TCustomPlayer* Sender, platform::TBitmap* ABitmap, int64_t APTS)>;

namespace player {

// The player's own SDL events, handled on the play thread.
enum class TPlayerEvent {
  AllocatePicture,  // a picture slot needs a texture of its size
  Refresh,          // show the pictures that are due
  Quit,             // close the playback
  ReopenDisplay,    // the window, its size or the picture's shape changed
  Redraw,           // draw the picture last shown again
  Count
};

constexpr int kPictureQueueSize = 2;
constexpr int kSubpictureQueueSize = 4;
constexpr int64_t kMaxQueueSize = 15 * 1024 * 1024;  // all packet queues together
constexpr int64_t kMinAudioQueueSize = 5 * 65536;    // bytes
constexpr int kMinFrames = 5;                        // video and subtitle packets
constexpr int kAudioBufferSamples = 1024;
constexpr double kSyncThreshold = 0.01;    // seconds
constexpr double kNoSyncThreshold = 10.0;  // seconds
constexpr int kAudioDiffAvgCount = 20;
constexpr int kSampleCorrectionPercent = 10;
constexpr int kSampleArraySize = 2 * 65536;
constexpr int kPacketNodeSize = 72;  // bookkeeping counted per queued packet
constexpr int64_t kMaxAudioFrameBytes = 288000;

}  // namespace player
