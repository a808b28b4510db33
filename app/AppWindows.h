// The program's windows, created in their start-up order — main window, About box, options
// dialog — and living together until the main window is destroyed. Failed writes of the
// settings file or of the program's folders during their life show as one box per action.
#pragma once

#include <memory>

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "app/WriteFailures.h"

class TAppWindows {
 public:
  explicit TAppWindows(TForm1Setup setup, app::IConversionEngine* engine = nullptr,
                       app::IPreviewPlayer* player = nullptr);

  TForm1& Form1() { return *FForm1; }
  TForm2& Form2() { return *FForm2; }
  TForm5& Form5() { return *FForm5; }
  app::TWriteFailureBoxes& WriteFailures() { return *FWriteFailures; }

 private:
  // Before the windows: their start-up writes the settings file.
  std::unique_ptr<app::TWriteFailureBoxes> FWriteFailures;
  std::unique_ptr<TForm1> FForm1;
  TForm2* FForm2;  // owned by FForm1
  TForm5* FForm5;  // owned by FForm1
};
