/*
 * Paints the progress column as a bar behind the cell's text. Percent turns the text into a fill
 * amount, and ErrorColour picks a red according to the palette's brightness. paint draws the item
 * background through the style, then the track, then the filled part, then the centred text.
 */
#include "app/ProgressCell.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>

#include "jobs/RunTasks.h"

int TProgressCellDelegate::Percent(const QString& text) {
  // Failed and verified rows count as full.
  if (text == QString::fromUtf8(jobs::kFailedText)) return 100;
  if (text == QString::fromUtf8(jobs::kVerifiedText)) return 100;
  if (!text.endsWith('%')) return 0;
  bool ok = false;
  int value = text.chopped(1).toInt(&ok);
  // Out-of-range numbers are clamped: "120%" gives 100. Text that does not parse, such as "abc%",
  // gives 0.
  return ok ? std::clamp(value, 0, 100) : 0;
}

QColor TProgressCellDelegate::ErrorColour(const QPalette& palette) {
  // A dark base (lightness below 128) gets the lighter red.
  return palette.color(QPalette::Base).lightness() < 128 ? QColor(0xe0, 0x6c, 0x75)
                                                         : QColor(0xd3, 0x2f, 0x2f);
}

void TProgressCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QString text = index.data().toString();
  int percent = Percent(text);
  bool failed = index.data(kFailedRole).toBool();
  QStyleOptionViewItem base = option;
  initStyleOption(&base, index);
  // The text is cleared so the style paints only the background and selection; the text is drawn
  // last, over the bar.
  base.text.clear();
  // Background and selection only: the base class's paint would fill the text in again.
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);

  QRect bar = option.rect.adjusted(2, 3, -2, -3);
  painter->save();
  // On a selected row the bar is a lighter band over the selection, so the text stays readable.
  bool selected = option.state & QStyle::State_Selected;
  QColor fill = failed     ? ErrorColour(option.palette)
                : selected ? option.palette.color(QPalette::HighlightedText)
                           : option.palette.color(QPalette::Highlight);
  painter->setPen(Qt::NoPen);
  if (!selected) {
    // On a selected row the track is left out, so the selection shows through.
    painter->setBrush(option.palette.color(QPalette::Base).darker(108));
    painter->drawRect(bar);
  }
  if (percent > 0 || failed) {
    QRect done = bar;
    // A failed row with 0% still fills the whole bar. Otherwise, a 200-pixel bar at 37% fills 74
    // pixels.
    done.setWidth(failed && percent == 0 ? bar.width() : bar.width() * percent / 100);
    // Failed rows get the most opaque fill; on a selected row the fill is faint, so the text stays
    // readable.
    fill.setAlpha(failed ? 200 : selected ? 70 : 150);
    painter->setBrush(fill);
    painter->drawRect(done);
  }
  painter->setPen(option.state & QStyle::State_Selected
                      ? option.palette.color(QPalette::HighlightedText)
                      : option.palette.color(QPalette::Text));
  painter->drawText(bar, Qt::AlignCenter, text);
  painter->restore();
}
