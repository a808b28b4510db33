// The main window on screens of every size and scaling: it keeps its designed size wherever the
// screen's available area holds it (window frame included) and opens centred there; where it
// does not fit, the window takes the available area and its panels scroll, so it never spills
// off screen with its title bar out of reach.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QMainWindow;

namespace app {

// The window frame a desktop adds before the window manager has told its real size.
inline constexpr QMargins kAssumedFrame{4, 30, 4, 4};

// The window's size (without frame) inside `available` with `frame` around it.
QSize FittedSize(QSize designed, QSize available, QMargins frame);
// The top-left corner of the frame of a window of `size` (what QWidget::move takes), centred in
// `available` and kept inside it.
QPoint CentredPosition(QSize size, const QRect& available, QMargins frame);

// Gives `window` a fixed size that fits its screen and centres it; after its first showing it
// centres again with the frame the window manager really drew.
void FitToScreen(QMainWindow* window, QSize designed);

}  // namespace app
