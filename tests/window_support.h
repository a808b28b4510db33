// The windows' test fixture: the settings file in a temporary folder, every dialog and shell call
// recorded, an engine stand-in that records what the window asks (its task list a real engine
// component) and a player stand-in.
#pragma once

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppWindows.h"
#include "app/Dialogs.h"
#include "app/SkinControls.h"
#include "engine/FFmpegVCL.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"
#include "tests/support/TestSupport.h"

namespace windowtest {

using platform::TIniFile;
using testsupport::TTempDir;

// Everything the windows ask of the shell and of the dialogs, in order.
struct TRecorder : platform::IShell, app::IDialogs {
  std::vector<std::string> Calls;
  std::optional<QString> FolderAnswer;
  std::optional<int> SkinAnswer;
  QString FileAnswer;
  QStringList FilesAnswer;
  bool OpenAnswer = true;  // false: no program to open anything with

  bool Open(const std::string& target) override {
    Calls.push_back("open " + target);
    return OpenAnswer;
  }
  bool PlaySoundAsync(const std::string& wav) override {
    Calls.push_back("sound " + wav);
    return true;
  }
  bool PowerOff() override {
    Calls.push_back("poweroff");
    return true;
  }
  std::optional<QString> ChooseFolder(QWidget*, const QString& title, const QString&) override {
    Calls.push_back("folder " + title.toStdString());
    return FolderAnswer;
  }
  QString OpenFile(QWidget*, const QString& title, const QString&) override {
    Calls.push_back("open file " + title.toStdString());
    return FileAnswer;
  }
  QStringList OpenFiles(QWidget*, const QString& title, const QString&) override {
    Calls.push_back("open files " + title.toStdString());
    return FilesAnswer;
  }
  void Information(QWidget*, const QString& title, const QString& text) override {
    Calls.push_back("info " + title.toStdString() + ": " + text.toStdString());
  }
  void Warning(QWidget*, const QString& caption, const QString& text) override {
    Calls.push_back("warning " + caption.toStdString() + ": " + text.toStdString());
  }
  std::optional<int> ChooseSkin(QWidget*, const QStringList&, int) override {
    Calls.push_back("skin chooser");
    return SkinAnswer;
  }
};

// An engine and a player that write down what the window asks of them.
struct TRecordingEngine : app::TEngineLink {
  std::vector<std::string>* Calls;
  bool FPreview = false;
  explicit TRecordingEngine(std::vector<std::string>* calls)
      : TEngineLink(FComponent), Calls(calls) {}
  bool Preview() const override { return FPreview; }
  void SetPreview(bool on) override {
    FPreview = on;
    Calls->push_back(on ? "engine preview on" : "engine preview off");
  }
  void DetachEvents() override { Calls->push_back("engine detach"); }
  void Stop(bool wait) override { Calls->push_back(wait ? "engine stop wait" : "engine stop"); }
  // Adds and runs go to a real component.
  TFFmpegVCL FComponent;
};
// A player whose libraries are there and which opens every file (it shows nothing).
struct TRecordingPlayer : app::TIdlePlayer {
  std::vector<std::string>* Calls;
  explicit TRecordingPlayer(std::vector<std::string>* calls) : Calls(calls) {}
  void DetachEvents() override { Calls->push_back("player detach"); }
  void UpdateScreenPosition() override {}
  bool AVLibLoaded() const override { return true; }
  bool Open(const std::string&, uintptr_t, bool) override { return true; }
};

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetShell(&FRecorder);
    app::SetDialogs(&FRecorder);
  }
  void TearDown() override {
    FWindows.reset();
    app::SetDialogs(nullptr);
    platform::SetShell(nullptr);
  }

  TForm1Setup Setup() const {
    TForm1Setup setup;
    setup.ProgramFolder = FDir.Path();
    setup.SettingsFile = IniPath();
    setup.DefaultOutputFolder = DefaultFolder();
    return setup;
  }
  std::string IniPath() const { return FDir.File("option.ini"); }
  std::string DefaultFolder() const { return FDir.File("home/Brenvo视频软件/输出"); }
  std::string Stored(const char* section, const char* key) const {
    return TIniFile(IniPath()).ReadString(section, key, "(none)");
  }

  TAppWindows& Start() {
    FWindows = std::make_unique<TAppWindows>(Setup(), &FEngine, &FPlayer);
    return *FWindows;
  }
  TForm1& Main() { return FWindows->Form1(); }
  TForm5& Options() { return FWindows->Form5(); }

  template <class T>
  T* Find(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  TSkinComboBox* Selector(const char* name) { return Find<TSkinComboBox>(&Main(), name); }
  TOfficeComboBox* Categories() { return Find<TOfficeComboBox>(&Main(), "bsSkinOfficeComboBox2"); }
  TOfficeComboBox* Formats() { return Find<TOfficeComboBox>(&Main(), "bsSkinOfficeComboBox1"); }
  QString LogText() { return Find<QPlainTextEdit>(&Main(), "mmoLog")->toPlainText(); }

  TTempDir FDir;
  TRecorder FRecorder;
  std::vector<std::string> FEngineCalls;
  TRecordingEngine FEngine{&FEngineCalls};
  TRecordingPlayer FPlayer{&FEngineCalls};
  std::unique_ptr<TAppWindows> FWindows;
};

}  // namespace windowtest
