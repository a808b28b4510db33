/*
 * Builds the About dialog: the 64-pixel program icon beside a column with the title, the version
 * and a wrapped description, and one OK button that accepts the dialog. The title's font is the
 * label's default made bold and one and a half times larger. The labels carry object names so they
 * can be looked up by name, and the dialog keeps a fixed 470 by 220 size.
 */
#include "app/Unit2.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppIcons.h"
#include "app/AppInfo.h"

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setObjectName("Form2");
  setWindowTitle(QStringLiteral("关于软件"));
  // Only the context-help button is removed from the title bar; the other window flags stay as
  // QDialog set them.
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* icon = new QLabel(this);
  icon->setPixmap(appicons::ProgramIcon().pixmap(64, 64));
  icon->setAlignment(Qt::AlignTop);

  auto* name = new QLabel(QString::fromUtf8(app::kAppTitle), this);
  name->setObjectName("lblProductName");
  QFont big = name->font();
  // A point size of 10 becomes 15, for example.
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  name->setFont(big);
  auto* version = new QLabel(QString::fromUtf8(app::kAppVersion), this);
  version->setObjectName("lblVersion");
  auto* about = new QLabel(
      QStringLiteral("批量音视频格式转换软件，主打无损 FLAC 输出：20 个输出类别、187 种输出格式。\n"
                     "转换与播放使用系统中的 FFmpeg 库和 SDL2 库。\n"
                     "使用方法请见“帮助”菜单中的“帮助系统”（F1）。"),
      this);
  about->setObjectName("lblAbout");
  about->setWordWrap(true);

  auto* text = new QVBoxLayout;
  text->addWidget(name);
  text->addWidget(version);
  text->addSpacing(6);
  text->addWidget(about);
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addSpacing(12);
  top->addLayout(text, 1);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
  setFixedSize(470, 220);
}
