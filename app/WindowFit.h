// The main window on screens of every size and scaling: it keeps its designed size wherever the
// screen's available area holds it (window frame included) and opens centred there; where it
// does not fit, the window takes the available area and its panels scroll, so it never spills
// off screen with its title bar out of reach.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QMainWindow;
class QWidget;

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

// The top-left corner of the frame of a dialog of `size`, centred on its owner's frame `owner`
// and moved inside `available` as far as it fits.
QPoint CentredOn(QSize size, const QRect& owner, const QRect& available, QMargins frame);

// From now on every dialog the application shows (its own, Qt's file dialogs, folder chooser and
// message boxes) fits the available area of its owner's screen, frame included, and opens
// centred on its owner. A dialog with a fixed size keeps it where it fits and is shrunk where it
// does not (its contents scroll); a resizable one is made smaller down to what fits. Installed
// once per application.
void InstallDialogFit();
// Fits and places one dialog now (what the installed filter does whenever a dialog is shown).
void FitDialog(QWidget* dialog);

}  // namespace app
