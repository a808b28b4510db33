#include "app/Shortcuts.h"

#include <QAction>
#include <QWidget>

namespace app {

const std::vector<TShortcut>& MainShortcuts() {
  // clang-format off
  static const std::vector<TShortcut> shortcuts = {
    {"actAddFiles",  QKeySequence(Qt::CTRL | Qt::Key_O)},
    {"actAddFolder", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
    {"actRemove",    QKeySequence(Qt::Key_Delete)},
    {"actStart",     QKeySequence(Qt::CTRL | Qt::Key_Return)},
    {"actStop",      QKeySequence(Qt::Key_Escape)},
  };
  // clang-format on
  return shortcuts;
}

std::vector<const char*> BindMainShortcuts(QWidget* window) {
  std::vector<const char*> missing;
  for (const TShortcut& s : MainShortcuts()) {
    auto* action = window->findChild<QAction*>(QString::fromUtf8(s.Action));
    if (!action) {
      missing.push_back(s.Action);
      continue;
    }
    QList<QKeySequence> keys{s.Keys};
    // The keypad's Enter starts as well.
    if (s.Keys == QKeySequence(Qt::CTRL | Qt::Key_Return))
      keys << QKeySequence(Qt::CTRL | Qt::Key_Enter);
    action->setShortcuts(keys);
    // Active wherever the focus is inside the main window (the menu entries live in menus).
    action->setShortcutContext(Qt::WindowShortcut);
    if (!window->actions().contains(action)) window->addAction(action);
  }
  return missing;
}

}  // namespace app
