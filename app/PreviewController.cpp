/*
 * Drives the preview panel from the window's controls and from the player's events. OpenPaused
 * picks a render target and opens the file paused. The player then calls FileOpened, which stores
 * the duration, scales the slider to its pixel width and hands the panel over to the player. After
 * that, PositionChanged and StateChanged move the slider and the readout. FSliderState is shared
 * by the slider handlers and the position event: while it is not "UP", playback positions are
 * ignored, so the user's drag keeps the slider. The snapshot methods read the type and folder from
 * the settings file on every call.
 */
#include "app/PreviewController.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>

#include "app/Dialogs.h"
#include "app/PreviewWidgets.h"
#include "app/QtText.h"
#include "app/SkinControls.h"
#include "app/Snapshots.h"
#include "app/Unit1.h"
#include "jobs/JobRow.h"
#include "platform/Bitmap.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"
#include "platform/WriteFailure.h"
#include "presets/AppSettings.h"

using presets::TSnapshotType;

namespace app {

TPreviewController::TPreviewController(TForm1& form, TPreviewControls controls,
                                       IPreviewPlayer& player, IConversionEngine& engine)
    : FForm(form), FControls(controls), FPlayer(player), FEngine(engine) {
  // FDuration is still 0 here, so the readout shows zero for both position and length until a file
  // opens.
  ShowTime(0);
}

// The lambdas capture this, so the player must not raise events after the controller is gone.
void TPreviewController::AttachPlayerEvents() {
  TPreviewEvents events;
  events.FileOpen = [this](int64_t duration, int fw, int fh, int& sw, int& sh) {
    FileOpened(duration, fw, fh, sw, sh);
  };
  events.Position = [this](int64_t pts) { PositionChanged(pts); };
  events.State = [this](TPreviewState state) { StateChanged(state); };
  FPlayer.SetEvents(std::move(events));
}

// ---------------------------------------------------------------------------------------------
// Playing

uintptr_t TPreviewController::RenderTarget() {
  // The render target is the control named by the screen list's first entry.
  FScreenControl = FForm.findChild<QWidget*>(FControls.Screens->itemText(0));
  // When no child widget has that name, the player draws into the panel.
  if (!FScreenControl) FScreenControl = FControls.Panel;
  // Asking for winId makes Qt create the widget's native window if it has none yet.
  return static_cast<uintptr_t>(FScreenControl->winId());
}

void TPreviewController::OpenPaused() {
  // The libraries load only once. On a load failure the error is logged and nothing is opened.
  if (!FPlayer.AVLibLoaded() && !FPlayer.LoadAVLib(FForm.Setup().ProgramFolder + "/LibAV")) {
    FForm.AppendLog(Q(FPlayer.LastErrMsg()));
    return;
  }
  uintptr_t handle = RenderTarget();
  // Passing true opens the file paused. A failed open only logs the player's message.
  if (!FPlayer.Open(FFileName, handle, true)) FForm.AppendLog(Q(FPlayer.LastErrMsg()));
}

void TPreviewController::OpenRowFile(const std::string& file) {
  FFileName = file;
  OpenPaused();
}

void TPreviewController::Stop() {
  FPlayer.Stop(true);
  FFileName.clear();
}

void TPreviewController::ResetSlider() {
  FControls.Slider->setValue(0);
  FDuration = 0;
  ShowTime(0);
}

void TPreviewController::ShowTime(int64_t position) {
  // Microseconds become whole seconds by integer division: 83,900,000 gives 83. Zero and negative
  // values show as 0.
  auto text = [](int64_t us) { return Q(jobs::SecToDate(us > 0 ? us / 1000000 : 0)); };
  FControls.Time->setText(text(position) + QStringLiteral(" / ") + text(FDuration));
}

void TPreviewController::Play() {
  FPlayer.Resume();
  FForm.FocusJobList();
}

void TPreviewController::Pause() {
  FPlayer.Pause();
  FForm.FocusJobList();
}

void TPreviewController::Rewind() {
  try {
    // Without a selected row nothing is reopened; the player just keeps its state.
    if (FControls.List->SelectedRow() >= 0) {
      FPlayer.Stop(true);
      OpenPaused();
    }
    FForm.FocusJobList();
  } catch (...) {
    // On any exception the player is left stopped and focus is not moved.
    FPlayer.Stop(true);
  }
}

void TPreviewController::Mute() {
  FPlayer.SetMute(true);
  FControls.SoundButton->show();
  FControls.MuteButton->hide();
}

void TPreviewController::Unmute() {
  FPlayer.SetMute(false);
  FControls.MuteButton->show();
  FControls.SoundButton->hide();
}

void TPreviewController::SliderDown() {
  FSliderState = QStringLiteral("Down");
  FPlayer.Pause();
}

void TPreviewController::SliderMoved(int value) {
  // While the slider is held the readout shows where it would go.
  if (FSliderState != QStringLiteral("UP") && FControls.Slider->maximum() > 0)
    ShowTime(FDuration * value / FControls.Slider->maximum());
}

void TPreviewController::SliderUp() {
  TSkinSlider* slider = FControls.Slider;
  FPlayer.Pause();
  // Without a known length there is nowhere to go.
  if (FDuration > 0 && slider->maximum() > 0) {
    int64_t target = FDuration * slider->value() / slider->maximum();
    FPlayer.Seek(target, {}, false);
  }
  // Resume runs even without a seek, which undoes the pause from SliderDown.
  FPlayer.Resume();
  // Only now do position events move the slider again.
  FSliderState = QStringLiteral("UP");
}

void TPreviewController::FileOpened(int64_t duration, int frameWidth, int frameHeight,
                                    int& screenWidth, int& screenHeight) {
  FForm.AppendLog(Q(FPlayer.FileInfoText()));
  FForm.AppendLog(QString::asprintf("duration: %f, frame size: %dx%d", duration / 1000000.0,
                                    frameWidth, frameHeight));
  // The picture fills the panel (in device pixels).
  QSize area;
  // Sizes are in device pixels: a 640x360 panel at ratio 1.5 gives 960x540. Before any render
  // target exists, the window's screen is used instead.
  if (FScreenControl)
    area = FScreenControl->size() * FScreenControl->devicePixelRatioF();
  else if (QScreen* desktop = FForm.screen())
    area = desktop->size() * desktop->devicePixelRatio();
  // These out parameters tell the player the size of its drawing area.
  screenWidth = area.width();
  screenHeight = area.height();
  FDuration = duration;
  TSkinSlider* slider = FControls.Slider;
  slider->setSingleStep(5);
  // The maximum equals the slider's width in pixels, so each pixel is one step.
  slider->setMaximum(slider->width());
  slider->setValue(0);
  ShowTime(0);
  // From here until the playback stops the player alone draws into the panel.
  FControls.Panel->SetPlayerDrawing(true);
}

void TPreviewController::PositionChanged(int64_t pts) {
  // While the slider is held, the user's position wins over the player's.
  if (FSliderState != QStringLiteral("UP")) return;
  TSkinSlider* slider = FControls.Slider;
  if (pts >= 0 && FDuration > 0)
    slider->setValue(static_cast<int>(slider->maximum() * pts / FDuration));
  if (pts >= 0) ShowTime(pts);
}

void TPreviewController::StateChanged(TPreviewState state) {
  FForm.AppendLog(QString::fromUtf8(PreviewStateName(state)));
  switch (state) {
    case TPreviewState::psStop:
      // The last picture goes; a playback opened meanwhile keeps the panel.
      if (!FPlayer.Playing()) FControls.Panel->SetPlayerDrawing(false);
      break;
    case TPreviewState::psEnd:
      // Seeking to 0 and pausing leaves the file ready to play again from its start.
      FPlayer.Seek(0, {sfAny}, false);
      FPlayer.Pause();
      // The slider goes back to the start with the picture.
      if (FSliderState == QStringLiteral("UP")) {
        FControls.Slider->setValue(0);
        ShowTime(0);
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Snapshots

presets::TSnapshotFolder TPreviewController::SnapshotFolder() {
  const TForm1Setup& setup = FForm.Setup();
  // An empty setting falls back to the presets default.
  std::string def = setup.DefaultSnapshotFolder.empty() ? presets::DefaultSnapshotFolder()
                                                        : setup.DefaultSnapshotFolder;
  // A fresh ini reader is made on every call, so changes made elsewhere are seen.
  return presets::ReadSnapshotFolder(platform::TIniFile(setup.SettingsFile), def);
}

void TPreviewController::CheckSnapshotType(TSnapshotType type) {
  FControls.SnapshotTypes[type]->setChecked(true);
}

void TPreviewController::TakeSnapshot() {
  platform::TBitmap picture;
  FPlayer.CurrentFrame(picture);
  presets::TSnapshotFolder folder = SnapshotFolder();
  TSnapshotType type = presets::ReadSnapshotType(platform::TIniFile(FForm.Setup().SettingsFile));
  // The menu's check follows the stored type even when nothing gets saved.
  CheckSnapshotType(type);
  if (picture.Empty()) return;

  // A folder that cannot be made has been reported already; the file is not tried then.
  if (!folder.Made) return;
  // The name is built from the folder, the open file and the type.
  std::string path = presets::NextSnapshotFile(folder.Folder, FFileName, type);
  QString error;
  // A failure is both logged and reported, and no status message is shown.
  if (!SaveSnapshot(picture, path, type, error)) {
    FForm.LogMessage(QStringLiteral("***Snapshot error: ") + error);
    platform::ReportWriteFailure(path, error.toStdString());
    return;
  }
  // The status message clears after 5000 ms.
  FForm.statusBar()->showMessage(QStringLiteral("快照已保存：%1").arg(Q(path)), 5000);
}

void TPreviewController::ShowSnapshotType() {
  CheckSnapshotType(presets::ReadSnapshotType(platform::TIniFile(FForm.Setup().SettingsFile)));
}

void TPreviewController::SetSnapshotType(TSnapshotType type) {
  presets::WriteSnapshotType(platform::TIniFile(FForm.Setup().SettingsFile), type);
  CheckSnapshotType(type);
}

void TPreviewController::OpenSnapshotFolder() {
  platform::Shell().Open(SnapshotFolder().Folder);
}

void TPreviewController::ChooseSnapshotFolder() {
  const std::string& settings = FForm.Setup().SettingsFile;
  // Starts where the snapshots go now; reading it here repairs nothing.
  QString current = Q(platform::TIniFile(settings).ReadString(presets::kSnapShotSection,
                                                              presets::kSnapShotDirKey, ""));
  auto folder = Dialogs().ChooseFolder(&FForm, QStringLiteral("选择输出目录"), current);
  // A cancelled dialog gives no folder, and nothing is written.
  if (folder) presets::WriteSnapshotFolder(platform::TIniFile(settings), folder->toStdString());
}

void TPreviewController::CaptureToFile() {
  platform::TBitmap picture;
  FPlayer.CurrentFrame(picture);
  if (picture.Empty()) return;
  QString name = Dialogs().SavePicture(
      &FForm, QStringLiteral("Bitmaps (*.bmp)|*.bmp|JPEG Image File |*.jpg;*.jpeg"),
      QStringLiteral("bmp"));
  if (name.isEmpty()) return;
  // Only a ".bmp" ending, in any case, saves as BMP; any other name, such as "shot.JPEG", saves as
  // JPG.
  TSnapshotType type = name.endsWith(".bmp", Qt::CaseInsensitive) ? presets::stBMP : presets::stJPG;
  QString error;
  if (!SaveSnapshot(picture, name.toStdString(), type, error))
    platform::ReportWriteFailure(name.toStdString(), error.toStdString());
}

void TPreviewController::LivePreviewClicked() {
  // The engine follows the check box's state at the moment of the click.
  FEngine.SetPreview(FControls.LivePreview->isChecked());
}

}  // namespace app
