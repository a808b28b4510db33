// The main window's keyboard shortcuts, on its existing menu entries (found by object name), so
// a shortcut does exactly what the entry does and is available exactly when the entry is:
// Ctrl+O adds files, Ctrl+Shift+O a folder, Delete removes the selected row, Ctrl+Return starts
// and Esc stops a run. The captions stay as they are.
#pragma once

#include <QKeySequence>

#include <vector>

class QWidget;

namespace app {

struct TShortcut {
  const char* Action;  // the entry's object name
  QKeySequence Keys;
};

// The table of shortcuts.
const std::vector<TShortcut>& MainShortcuts();
// Puts them on the entries of `window`; returns the names of entries it did not find.
std::vector<const char*> BindMainShortcuts(QWidget* window);

}  // namespace app
