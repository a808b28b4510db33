/*
 * Dialogs hands out the installed IDialogs. By default this is an object that answers every call
 * as cancelled, so nothing opens without SetDialogs. TQtDialogs builds each dialog through the
 * New* factories and runs it modally through Run, which deletes it once it returns.
 */
#include "app/Dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace app {

namespace {

// Every answer is "cancelled". SavePicture falls to the base default, which returns an empty name.
class TCancellingDialogs : public IDialogs {
 public:
  std::optional<QString> ChooseFolder(QWidget*, const QString&, const QString&) override {
    return std::nullopt;
  }
  QString OpenFile(QWidget*, const QString&, const QString&) override { return {}; }
  QStringList OpenFiles(QWidget*, const QString&, const QString&) override { return {}; }
  void Information(QWidget*, const QString&, const QString&) override {}
  void Warning(QWidget*, const QString&, const QString&) override {}
  std::optional<int> ChooseSkin(QWidget*, const QStringList&, int) override { return std::nullopt; }
};

TCancellingDialogs gCancellingDialogs;
IDialogs* gDialogs = &gCancellingDialogs;

}  // namespace

IDialogs& Dialogs() {
  return *gDialogs;
}
void SetDialogs(IDialogs* dialogs) {
  // Only the pointer is stored: the caller keeps the object alive while it is installed.
  gDialogs = dialogs ? dialogs : &gCancellingDialogs;
}

// Example: "a|*.x;*.y|b|*.z|" splits into 5 parts. i = 0 gives "a (*.x *.y)", i = 2 gives "b
// (*.z)", and the loop stops at i = 4 because 5 < 5 fails. A trailing lone part is dropped.
QString QtFileFilter(const QString& filter) {
  QStringList parts = filter.split('|');
  QStringList entries;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    // simplified() then collapses the spaces left by ";;" or by spaces around ';'.
    patterns.replace(';', ' ');
    entries << parts[i] + " (" + patterns.simplified() + ")";
  }
  return entries.join(";;");
}

QFileDialog* NewOpenFileDialog(QWidget* parent, const QString& title, const QString& filter,
                               bool many) {
  auto* dialog = new QFileDialog(parent, title, {}, QtFileFilter(filter));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(many ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  return dialog;
}

QFileDialog* NewFolderDialog(QWidget* parent, const QString& title, const QString& startFolder) {
  auto* dialog = new QFileDialog(parent, title, startFolder);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  return dialog;
}

QMessageBox* NewMessageBox(QWidget* parent, bool warning, const QString& title,
                           const QString& text) {
  return new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
                         QMessageBox::Ok, parent);
}

namespace {

// The chosen files of a dialog run to its end; empty when cancelled.
QStringList Run(QFileDialog* made) {
  // Owns the dialog, so it is deleted on either return.
  std::unique_ptr<QFileDialog> dialog(made);
  if (dialog->exec() != QDialog::Accepted) return {};
  return dialog->selectedFiles();
}

}  // namespace

std::optional<QString> TQtDialogs::ChooseFolder(QWidget* parent, const QString& title,
                                                const QString& startFolder) {
  QStringList chosen = Run(NewFolderDialog(parent, title, startFolder));
  // An empty first entry counts as cancelled too.
  if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
  return chosen.first();
}

QString TQtDialogs::SavePicture(QWidget* parent, const QString& filter,
                                const QString& defaultSuffix) {
  auto* dialog = new QFileDialog(parent);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setNameFilter(QtFileFilter(filter));
  dialog->setDefaultSuffix(defaultSuffix);
  QStringList chosen = Run(dialog);
  return chosen.isEmpty() ? QString() : chosen.first();
}

QString TQtDialogs::OpenFile(QWidget* parent, const QString& title, const QString& filter) {
  QStringList chosen = Run(NewOpenFileDialog(parent, title, filter, false));
  return chosen.isEmpty() ? QString() : chosen.first();
}

QStringList TQtDialogs::OpenFiles(QWidget* parent, const QString& title, const QString& filter) {
  return Run(NewOpenFileDialog(parent, title, filter, true));
}

void TQtDialogs::Information(QWidget* parent, const QString& title, const QString& text) {
  // The temporary unique_ptr lives to the end of the statement, so the box is deleted after exec
  // returns.
  std::unique_ptr<QMessageBox>(NewMessageBox(parent, false, title, text))->exec();
}

void TQtDialogs::Warning(QWidget* parent, const QString& caption, const QString& text) {
  std::unique_ptr<QMessageBox>(NewMessageBox(parent, true, caption, text))->exec();
}

QDialog* NewSkinChooser(QWidget* parent, const QStringList& names, int current) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowTitle(QStringLiteral("软件皮肤"));
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(new QLabel(QStringLiteral("请选择软件皮肤："), dialog));
  auto* list = new QListWidget(dialog);
  list->setObjectName("lstSkins");
  list->addItems(names);
  // An out-of-range current selects row 0. With no names there is no row 0, so the row stays -1,
  // and ChooseSkin reads that as cancelled.
  list->setCurrentRow(current >= 0 && current < names.size() ? current : 0);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // A double-click accepts with the clicked row as the current one.
  QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
  dialog->resize(std::max(260, TitleBarWidth(dialog)), 240);
  return dialog;
}

int TitleBarWidth(const QWidget* window) {
  // The desktop shows the title followed by the application's name; title bars use a larger,
  // often bold font, and the window manager's buttons take their room too.
  QString shown = window->windowTitle();
  if (!QGuiApplication::applicationDisplayName().isEmpty())
    shown += QStringLiteral(" — ") + QGuiApplication::applicationDisplayName();
  QFont font = window->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.15);
  // The extra 140 pixels leave room for the window manager's buttons.
  return QFontMetrics(font).horizontalAdvance(shown) + 140;
}

std::optional<int> TQtDialogs::ChooseSkin(QWidget* parent, const QStringList& names, int current) {
  std::unique_ptr<QDialog> dialog(NewSkinChooser(parent, names, current));
  // Found by the object name NewSkinChooser gives it; renaming either one breaks this.
  auto* list = dialog->findChild<QListWidget*>("lstSkins");
  if (dialog->exec() != QDialog::Accepted || list->currentRow() < 0) return std::nullopt;
  return list->currentRow();
}

}  // namespace app
