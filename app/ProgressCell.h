// The job list's "转换进度" cell: a bar behind the cell's own text ("37%", "100%", "N/A", "失败").
// A failed row's bar is drawn in the error colour.
#pragma once

#include <QColor>
#include <QPalette>
#include <QStyledItemDelegate>

class TProgressCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Item data (bool): the row's conversion failed.
  static constexpr int kFailedRole = Qt::UserRole + 10;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // How much of the bar a text fills, 0 to 100: "N%" (above 100 counts as full), "失败" full,
  // anything else empty.
  static int Percent(const QString& text);
  // The error colour for a skin's palette: a red that reads on its base colour.
  static QColor ErrorColour(const QPalette& palette);
};
