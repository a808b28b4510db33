// The main window's side of the preview: which file the preview panel shows. The panel plays
// the selected row's file paused and stops when its row goes; it fills these in with its player.
#include "app/Unit1.h"

void TForm1::PreviewRowFile(const std::string& file) {
  FPreviewFile = file;
}

void TForm1::StopPreview() {
  FPreviewFile.clear();
}

void TForm1::ResetPreviewSlider() {}
