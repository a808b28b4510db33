/*
 * Adds the resting label with stretch 1; the status bar parents, and so owns, the label.
 */
#include "app/StatusText.h"

#include <QLabel>
#include <QStatusBar>

namespace app {

QLabel* ShowReadyText(QStatusBar* bar) {
  auto* label = new QLabel(QString::fromUtf8(kReadyText), bar);
  label->setObjectName("lblStatus");
  bar->addWidget(label, 1);
  return label;
}

}  // namespace app
