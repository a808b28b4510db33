// The status bar's resting text "准备就绪": a widget of the status bar rather than a message, so
// it comes back whenever a menu entry's or a control's passing message has gone.
#pragma once

class QLabel;
class QStatusBar;

namespace app {

inline constexpr const char* kReadyText = "准备就绪";

// Adds the resting text to `bar` and returns its label.
QLabel* ShowReadyText(QStatusBar* bar);

}  // namespace app
