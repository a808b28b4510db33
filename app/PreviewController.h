// The main window's preview panel "视频预览": the selected row's file opened paused in the video
// panel, play, pause, stop and mute, the position slider with its time readout, the player's
// events, the snapshots with their menu (type and folder) and the live-preview switch. The
// player is reached only through app::IPreviewPlayer. Owned by the window, which builds the
// widgets and wires them here. Everything runs on the window's thread, the player's events too.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <string>

#include "app/EngineLink.h"
#include "presets/SnapshotSettings.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;
class TForm1;
class TPictureButton;
class TReportListView;
class TSkinSlider;
class TVideoPanel;

namespace app {

// The window's widgets this controller works on.
struct TPreviewControls {
  TVideoPanel* Panel;           // Panel6, the player draws into it
  TSkinSlider* Slider;          // bsSkinSlider1
  QLabel* Time;                 // lblPreviewTime, "00:01:23 / 00:05:00" beside the slider
  TPictureButton* MuteButton;   // bsSkinButton16 ("静音" while the sound is on)
  TPictureButton* SoundButton;  // bsSkinButton20 (in its place while muted)
  std::array<QAction*, presets::kSnapshotTypeCount> SnapshotTypes;  // the "快照保存类型" entries
  QComboBox* Screens;      // cboScreens: its first entry names the render target
  QCheckBox* LivePreview;  // chkPreview
  TReportListView* List;   // lvFiles: stop reopens the file only with a row selected
};

class TPreviewController : public QObject {
 public:
  TPreviewController(TForm1& form, TPreviewControls controls, IPreviewPlayer& player,
                     IConversionEngine& engine);

  // The player's events reach this controller.
  void AttachPlayerEvents();

  // The file the panel shows ("" when none).
  const std::string& File() const { return FFileName; }
  void SetFile(const std::string& fileName) { FFileName = fileName; }
  int64_t Duration() const { return FDuration; }
  // "Down" while the slider is held, "UP" otherwise.
  const QString& SliderState() const { return FSliderState; }

  // Opens File() paused in the panel (loading the player's libraries first).
  void OpenPaused();
  // The job list's side: the selected row's file plays paused.
  void OpenRowFile(const std::string& file);
  // Stops the player and forgets the file (a click beside the rows, the last row removed, the
  // list cleared).
  void Stop();
  void ResetSlider();

  // The panel's buttons.
  void Play();
  void Pause();
  // Stops and opens the file again, paused at its start.
  void Rewind();
  void Mute();
  void Unmute();

  // The slider: held, moved while held, let go (seeks there).
  void SliderDown();
  void SliderMoved(int value);
  void SliderUp();

  // The player's events.
  void FileOpened(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                  int& screenHeight);
  void PositionChanged(int64_t pts);
  void StateChanged(TPreviewState state);

  // Snapshots: the current picture into the snapshot folder; the menu's entries; the hidden
  // capture button's save-as.
  void TakeSnapshot();
  // Checks the stored type in the menu (before it opens).
  void ShowSnapshotType();
  void SetSnapshotType(presets::TSnapshotType type);
  void OpenSnapshotFolder();
  void ChooseSnapshotFolder();
  void CaptureToFile();

  // The live-preview switch follows its check box.
  void LivePreviewClicked();

 private:
  // The readout beside the slider: the position and the file's length.
  void ShowTime(int64_t position);
  void CheckSnapshotType(presets::TSnapshotType type);
  presets::TSnapshotFolder SnapshotFolder();
  // The render target's native window.
  uintptr_t RenderTarget();

  TForm1& FForm;
  TPreviewControls FControls;
  IPreviewPlayer& FPlayer;
  IConversionEngine& FEngine;

  std::string FFileName;
  int64_t FDuration = 0;              // of the open file, microseconds
  QWidget* FScreenControl = nullptr;  // the render target of the last opening
  QString FSliderState = QStringLiteral("UP");
};

}  // namespace app
