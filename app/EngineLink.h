// What the main window and the options dialog ask of the conversion engine component and of the
// preview player: the window reaches both only through these seams (and the job layer, which
// builds the engine's tasks). The engine component plugs in through TEngineLink, the player
// through TPlayerLink (PlayerLink.h); tests may put their own implementation behind these
// interfaces. TIdlePlayer stands in when no player is available.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/AddJob.h"
#include "jobs/RunTasks.h"
#include "media/AVProbe.h"
#include "platform/SysThread.h"

class TFFmpegVCL;
namespace platform {
class TBitmap;
}

namespace app {

class IConversionEngine {
 public:
  virtual ~IConversionEngine() = default;
  // The live-preview setting: every task shows its converted pictures while it runs.
  virtual bool Preview() const = 0;
  virtual void SetPreview(bool on) = 0;
  // Detaches the frame-hook, progress and terminate events, so none reaches a closing window.
  virtual void DetachEvents() = 0;
  // Stops every task; with `wait`, returns when the running ones have ended.
  virtual void Stop(bool wait) = 0;

  // --- Libraries.
  virtual bool LibrariesLoaded() const = 0;
  // Loads the engine's libraries from `folder`; false with the reason in LastErrMsg.
  virtual bool LoadLibraries(const std::string& folder) = 0;
  virtual std::string LastErrMsg() const = 0;

  // --- The job list's tasks, made by the job layer (jobs::AddJob, jobs::BuildTasksFromRows).
  // Any one thread at a time while no run is going.
  virtual jobs::TAddResult Add(jobs::TJobList& list, const std::string& file,
                               const jobs::TAddSettings& settings) = 0;
  // While set, an input's opening under way gives up once the flag is true.
  virtual void SetOpeningAbortFlag(const std::atomic<bool>* flag) = 0;
  virtual void RemoveTask(int task) = 0;
  virtual void ClearTasks() = 0;
  virtual std::vector<jobs::TBuildFailure> BuildTasks(jobs::TJobList& list,
                                                      const jobs::TRunSettings& settings) = 0;
  virtual int TasksCount() const = 0;

  // --- The run.
  // Progress reports go into `progress` (the workers never wait); terminate events reach
  // `terminate` on the engine's helper threads, one at a time and in order. Empty detaches.
  virtual void AttachRunEvents(std::shared_ptr<TProgressQueue> progress,
                               std::function<void(const TTerminateInfo&)> terminate) = 0;
  virtual void Start(int threads, platform::TThreadPriority priority) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // Started and not yet ended.
  virtual bool Running() const = 0;
};

// The program's own engine component behind the seam.
std::unique_ptr<IConversionEngine> NewEngine();

// The player's play states, in the player's order.
enum class TPreviewState { psPlay, psPause, psResume, psStep, psStop, psEnd };
// "Play", "Pause", "Resume", "Step", "Stop", "End".
const char* PreviewStateName(TPreviewState state);

// The player's events, delivered on the main thread.
struct TPreviewEvents {
  // Duration in microseconds (-1 unknown), the picture's size (-1 without video), and the size of
  // the picture area, which the handler may set.
  std::function<void(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                     int& screenHeight)>
      FileOpen;
  // Microseconds from the start of the file.
  std::function<void(int64_t pts)> Position;
  std::function<void(TPreviewState state)> State;
};

class IPreviewPlayer {
 public:
  virtual ~IPreviewPlayer() = default;
  virtual void SetEvents(TPreviewEvents events) = 0;
  // Detaches the position, state and frame-hook events.
  virtual void DetachEvents() = 0;
  // The window it draws into has moved or changed size.
  virtual void UpdateScreenPosition() = 0;
  // The window it draws into was uncovered or moved with its parent: the last picture is drawn
  // again.
  virtual void RedrawScreen() {}

  virtual bool AVLibLoaded() const = 0;
  // Loads the player's libraries from `folder`; false with the reason in LastErrMsg.
  virtual bool LoadAVLib(const std::string& folder) = 0;
  virtual std::string LastErrMsg() const = 0;
  // Plays `fileName` into the native window `screenHandle`; false with the reason in LastErrMsg.
  virtual bool Open(const std::string& fileName, uintptr_t screenHandle, bool paused) = 0;
  virtual void Stop(bool waitForStop) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void Seek(int64_t pts, TSeekFlags flags, bool waitForSeekEnd) = 0;
  virtual bool Mute() const = 0;
  virtual void SetMute(bool on) = 0;
  // True while a file is open (between a successful Open and the end of its playback).
  virtual bool Playing() const = 0;
  // Copies the picture on screen into `picture`: 0 x 0 without a picture.
  virtual void CurrentFrame(platform::TBitmap& picture) = 0;
  // The report text of the open file.
  virtual std::string FileInfoText() const = 0;
};

// An engine component behind the interface.
class TEngineLink : public IConversionEngine {
 public:
  explicit TEngineLink(TFFmpegVCL& engine) : FEngine(engine) {}
  bool Preview() const override;
  void SetPreview(bool on) override;
  void DetachEvents() override;
  void Stop(bool wait) override;
  bool LibrariesLoaded() const override;
  bool LoadLibraries(const std::string& folder) override;
  std::string LastErrMsg() const override;
  jobs::TAddResult Add(jobs::TJobList& list, const std::string& file,
                       const jobs::TAddSettings& settings) override;
  void SetOpeningAbortFlag(const std::atomic<bool>* flag) override;
  void RemoveTask(int task) override;
  void ClearTasks() override;
  std::vector<jobs::TBuildFailure> BuildTasks(jobs::TJobList& list,
                                              const jobs::TRunSettings& settings) override;
  int TasksCount() const override;
  void AttachRunEvents(std::shared_ptr<TProgressQueue> progress,
                       std::function<void(const TTerminateInfo&)> terminate) override;
  void Start(int threads, platform::TThreadPriority priority) override;
  void Pause() override;
  void Resume() override;
  bool Running() const override;

 private:
  TFFmpegVCL& FEngine;
};

// No player: it cannot load its libraries, so the preview stays black.
class TIdlePlayer : public IPreviewPlayer {
 public:
  void SetEvents(TPreviewEvents) override {}
  void DetachEvents() override {}
  void UpdateScreenPosition() override {}
  bool AVLibLoaded() const override { return false; }
  bool LoadAVLib(const std::string&) override { return false; }
  std::string LastErrMsg() const override { return "libav or libsdl not loaded."; }
  bool Open(const std::string&, uintptr_t, bool) override { return false; }
  void Stop(bool) override {}
  void Pause() override {}
  void Resume() override {}
  void Seek(int64_t, TSeekFlags, bool) override {}
  bool Mute() const override { return FMute; }
  void SetMute(bool on) override { FMute = on; }
  bool Playing() const override { return false; }
  void CurrentFrame(platform::TBitmap& picture) override;
  std::string FileInfoText() const override { return {}; }

 private:
  bool FMute = false;
};

}  // namespace app
