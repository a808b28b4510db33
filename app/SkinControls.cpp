/*
 * The widgets declared in the skin header get their behaviour here. TSkinComboBox sets FUpdating
 * around each programmatic change, so Qt's own text signals are ignored, and then compares the
 * shown text once. TOfficeComboBox blocks its signals during programmatic changes and emits Change
 * itself; it paints its closed face and, through TOfficeItemDelegate, its list entries, whose
 * height comes from FItemHeight. TPictureButton rebuilds its icon from two stored pixmaps on every
 * enable change. TReportListView keeps the declared columns and refits their widths whenever its
 * viewport width changes.
 */
#include "app/SkinControls.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TSkinComboBox

TSkinComboBox::TSkinComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setMaxVisibleItems(8);
  // Qt selects an entry on its own when the first one is added and clears the text on clear();
  // the shown text is tracked here instead, and only its changes count.
  connect(this, &QComboBox::currentTextChanged, this, [this] {
    // FUpdating is set only while Clear, AddItems and SetItemIndex change the box. Text changes
    // that Qt makes during them are ignored here, and SetItemIndex checks once afterwards.
    if (!FUpdating) ShownTextMayHaveChanged();
  });
}

void TSkinComboBox::Clear() {
  FUpdating = true;
  clear();
  FUpdating = false;
}

void TSkinComboBox::AddItems(const std::vector<QString>& items) {
  FUpdating = true;
  for (const auto& item : items) addItem(item);
  // Qt selects the first entry added to an empty box. Setting -1 undoes that, so entries arrive
  // unselected, and no Change is emitted because ShownTextMayHaveChanged is not called here.
  setCurrentIndex(-1);
  FUpdating = false;
}

void TSkinComboBox::SetItemIndex(int index) {
  FUpdating = true;
  // An index past the last entry becomes "no selection" instead of being passed on.
  setCurrentIndex(index < count() ? index : -1);
  FUpdating = false;
  // The text is compared once after the change. If "MP3" is shown and another entry also reads
  // "MP3", nothing is emitted. Selecting -1 emits nothing, and FShownText stays "MP3".
  ShownTextMayHaveChanged();
}

void TSkinComboBox::ShownTextMayHaveChanged() {
  // With no entry selected the box keeps showing its last text.
  if (currentIndex() < 0) return;
  QString text = currentText();
  if (text == FShownText) return;
  FShownText = text;
  emit Change();
}

// ---------------------------------------------------------------------------------------------
// TOfficeComboBox

TOfficeComboBox::TOfficeComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  auto* list = new QListView(this);
  list->setUniformItemSizes(true);
  setView(list);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setItemDelegate(new TOfficeItemDelegate(this));
  // `activated` fires for every pick by the user, including the entry already selected. That is
  // why Change fires each time, unlike with an index-changed signal.
  connect(this, &QComboBox::activated, this, [this] {
    ShowCurrentToolTip();
    emit Change();
  });
}

void TOfficeComboBox::ShowCurrentToolTip() {
  // The box shows a title and one line of description, cut to its width: the tip has them whole.
  int index = currentIndex();
  setToolTip(index >= 0 ? itemData(index, Qt::ToolTipRole).toString() : QString());
}

void TOfficeComboBox::Clear() {
  // The blocker keeps QComboBox's own index and text signals from reaching listeners. Clearing
  // therefore announces nothing, not even Change.
  QSignalBlocker block(this);
  clear();
  setToolTip(QString());
  update();
}

void TOfficeComboBox::AddItem(const TOfficeItem& item) {
  QSignalBlocker block(this);
  // Qt selects the first entry added to an empty box. Restoring `before` afterwards leaves the
  // selection as it was, so filling an empty box leaves nothing selected.
  int before = currentIndex();
  addItem(item.Icon, item.Title);
  setItemData(count() - 1, item.Description, kDescriptionRole);
  // The tip holds the title and the whole description on two lines, or the title alone when there
  // is no description.
  setItemData(count() - 1,
              item.Description.isEmpty() ? item.Title : item.Title + "\n" + item.Description,
              Qt::ToolTipRole);
  setCurrentIndex(before);
}

void TOfficeComboBox::SetItemIcon(int index, const QIcon& icon) {
  setItemIcon(index, icon);
}

void TOfficeComboBox::SetItemIndex(int index) {
  {
    // The blocker lives only in this inner scope. It must end before `emit Change()`, because a
    // blocked object's signals would not reach any slot.
    QSignalBlocker block(this);
    setCurrentIndex(index < count() ? index : -1);
  }
  ShowCurrentToolTip();
  update();
  emit Change();
}

QString TOfficeComboBox::ItemTitle(int index) const {
  return itemText(index);
}

QString TOfficeComboBox::ItemDescription(int index) const {
  return itemData(index, kDescriptionRole).toString();
}

void TOfficeComboBox::SetListItemHeight(int height) {
  FItemHeight = height;
  // doItemsLayout makes the view ask the delegate's sizeHint again, which reads the new
  // FItemHeight.
  view()->doItemsLayout();
}

void TOfficeComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // The style draws the frame and the arrow with the text and icon emptied. The icon, title and
  // description are then painted by hand inside the edit field.
  opt.currentText.clear();
  opt.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, opt);

  int index = currentIndex();
  if (index < 0) return;
  QRect area = style()
                   ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this)
                   .adjusted(2, 1, -2, -1);
  // The icon side is the field height minus 2, capped at 40. A 30 px field gets a 28 px icon, a 60
  // px field a 40 px one, centred vertically.
  int iconSide = qMin(area.height() - 2, 40);
  QRect iconRect(area.left(), area.top() + (area.height() - iconSide) / 2, iconSide, iconSide);
  QIcon icon = itemIcon(index);
  icon.paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
  QRect text = area.adjusted(iconSide + 6, 0, 0, 0);

  QFont bold = font();
  bold.setBold(true);
  QString description = ItemDescription(index);
  QFontMetrics boldMetrics(bold);
  // Two lines are drawn only when there is a description and the field fits two plain-font lines
  // plus 2 px. Otherwise only the bold title is drawn, vertically centred.
  bool twoLines = !description.isEmpty() && text.height() >= 2 * fontMetrics().height() + 2;
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  painter.setFont(bold);
  if (!twoLines) {
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     boldMetrics.elidedText(itemText(index), Qt::ElideRight, text.width()));
    return;
  }
  // The spare height is split into three equal gaps: above the title, between the lines and below.
  // With 50 px, bold 17 and plain 16, each gap is 5.
  int lineGap = (text.height() - boldMetrics.height() - fontMetrics().height()) / 3;
  QRect titleRect(text.left(), text.top() + lineGap, text.width(), boldMetrics.height());
  painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                   boldMetrics.elidedText(itemText(index), Qt::ElideRight, text.width()));
  painter.setFont(font());
  QRect descriptionRect(text.left(), titleRect.bottom() + lineGap, text.width(),
                        fontMetrics().height());
  painter.drawText(descriptionRect, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(description, Qt::ElideRight, text.width()));
}

TOfficeItemDelegate::TOfficeItemDelegate(TOfficeComboBox* owner)
    : QStyledItemDelegate(owner), FOwner(owner) {}

QSize TOfficeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // Every entry is as wide as the view and as tall as the owner's ListItemHeight.
  return QSize(option.rect.width(), FOwner->ListItemHeight());
}

void TOfficeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  painter->save();
  bool selected = opt.state & QStyle::State_Selected;
  bool hovered = opt.state & QStyle::State_MouseOver;
  const QPalette& pal = opt.palette;
  // Hovered and selected entries share the highlight colours, so the entry under the mouse looks
  // selected.
  if (selected || hovered)
    painter->fillRect(opt.rect, pal.brush(QPalette::Highlight));
  else
    painter->fillRect(opt.rect, pal.brush(QPalette::Base));

  QRect area = opt.rect.adjusted(4, 3, -4, -3);
  // With the default item height of 50, the area is 44 tall and the icon side is capped at 40.
  int iconSide = qMin(area.height(), 40);
  QRect iconRect(area.left(), area.top() + (area.height() - iconSide) / 2, iconSide, iconSide);
  opt.icon.paint(painter, iconRect);
  QRect text = area.adjusted(iconSide + 8, 0, 0, 0);

  QColor ink = pal.color(selected || hovered ? QPalette::HighlightedText : QPalette::Text);
  painter->setPen(ink);
  QFont bold = opt.font;
  bold.setBold(true);
  QFontMetrics boldMetrics(bold);
  QFontMetrics plainMetrics(opt.font);
  QString title = index.data(Qt::DisplayRole).toString();
  QString description = index.data(TOfficeComboBox::kDescriptionRole).toString();
  painter->setFont(bold);
  if (description.isEmpty()) {
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      boldMetrics.elidedText(title, Qt::ElideRight, text.width()));
  } else {
    // qMax(0, …) keeps the gap from going negative when an entry is set shorter than its two
    // lines.
    int gap = qMax(0, (text.height() - boldMetrics.height() - plainMetrics.height()) / 3);
    QRect titleRect(text.left(), text.top() + gap, text.width(), boldMetrics.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      boldMetrics.elidedText(title, Qt::ElideRight, text.width()));
    painter->setFont(opt.font);
    QColor faint = ink;
    // An alpha of 170 fades the description only on plain rows; on highlighted rows it keeps the
    // full highlight text colour.
    if (!(selected || hovered)) faint.setAlpha(170);
    painter->setPen(faint);
    QRect descriptionRect(text.left(), titleRect.bottom() + gap, text.width(),
                          plainMetrics.height());
    painter->drawText(descriptionRect, Qt::AlignLeft | Qt::AlignVCenter,
                      plainMetrics.elidedText(description, Qt::ElideRight, text.width()));
  }
  painter->setPen(pal.color(QPalette::Mid));
  // A separator line in the Mid colour is drawn along the bottom of each entry.
  painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
  painter->restore();
}

// ---------------------------------------------------------------------------------------------
// TPictureButton

TPictureButton::TPictureButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  // With NoFocus, clicking the button leaves keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
}

namespace {

// A grey, faded copy: readable as "not available" on light and dark skins alike.
QPixmap Greyed(const QPixmap& picture) {
  QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      int grey = qGray(line[x]);
      // Grey 0..255 is squeezed into 96..192 and the alpha is cut to 11/20. Grey 255 becomes 192,
      // grey 0 becomes 96, and alpha 200 becomes 110.
      grey = 96 + grey * 96 / 255;
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 11 / 20);
    }
  }
  return QPixmap::fromImage(image);
}

}  // namespace

void TPictureButton::SetPictures(const QIcon& enabled, const QPixmap& greyed) {
  // The enabled picture is taken at the current iconSize. A later change of iconSize does not redo
  // it until SetPictures is called again.
  FEnabled = enabled.pixmap(iconSize());
  // A null `greyed` means no greyed picture was given, so one is made from the enabled picture.
  FGreyed = greyed.isNull() ? Greyed(FEnabled) : greyed;
  ShowPicture();
}

void TPictureButton::changeEvent(QEvent* event) {
  // The icon is rebuilt before the base class handles the event, so the picture follows every
  // setEnabled.
  if (event->type() == QEvent::EnabledChange) ShowPicture();
  QToolButton::changeEvent(event);
}

void TPictureButton::ShowPicture() {
  FShowsGreyed = !isEnabled();
  // One pixmap per state, so the style never greys the picture a second time.
  QIcon icon;
  const QPixmap& shown = FShowsGreyed ? FGreyed : FEnabled;
  icon.addPixmap(shown, QIcon::Normal);
  icon.addPixmap(shown, QIcon::Disabled);
  setIcon(icon);
}

// ---------------------------------------------------------------------------------------------
// TReportListView

namespace {

// Holds every row at the height of its Chinese text: with uniform row heights the list measures
// only the first row, whose texts may be plain ASCII.
class TRowHeightDelegate : public QStyledItemDelegate {
 public:
  explicit TRowHeightDelegate(TReportListView* list) : QStyledItemDelegate(list), FList(list) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The height never drops below RowHeight, so the first row measured under uniform row heights
    // already has the height every row needs.
    return {size.width(), std::max(size.height(), FList->RowHeight())};
  }

 protected:
  // The first column holds full paths: its start goes, the file name stays ("…/视频样本.mp4").
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Only column 0 overrides the view's ElideMiddle; the other columns keep it.
    if (index.column() == 0) option->textElideMode = Qt::ElideLeft;
  }

 private:
  TReportListView* FList;
};

}  // namespace

TReportListView::TReportListView(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAlternatingRowColors(false);
  setTextElideMode(Qt::ElideMiddle);
  setItemDelegate(new TRowHeightDelegate(this));
  setProperty("gridLines", true);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setMinimumSectionSize(0);
}

void TReportListView::SetColumns(const std::vector<TColumn>& columns) {
  QStringList captions;
  for (const auto& c : columns) captions << c.Caption;
  setColumnCount(static_cast<int>(columns.size()));
  setHeaderLabels(captions);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    // A hidden column keeps its data but is skipped by FitColumns and ScaleColumns.
    if (columns[i].Width == 0) {
      setColumnHidden(i, true);
    } else {
      header()->setSectionResizeMode(i, QHeaderView::Interactive);
      setColumnWidth(i, columns[i].Width);
    }
  }
  FColumns = columns;
  // Resetting FFittedWidth makes FitColumns run even when the viewport width has not changed.
  FFittedWidth = 0;
  FitColumns();
}

int TReportListView::SelectedRow() const {
  QTreeWidgetItem* current = currentItem();
  // The current item is returned only while it is selected; otherwise the lowest selected row is
  // returned.
  if (current && current->isSelected()) return indexOfTopLevelItem(current);
  std::vector<int> rows = SelectedRows();
  return rows.empty() ? -1 : rows.front();
}

std::vector<int> TReportListView::SelectedRows() const {
  std::vector<int> rows;
  for (QTreeWidgetItem* item : selectedItems()) rows.push_back(indexOfTopLevelItem(item));
  // The rows are sorted, so they come in list order whatever order selectedItems gives.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TReportListView::SelectRows(const std::vector<int>& rows, int current) {
  QItemSelection selection;
  for (int row : rows) {
    QModelIndex index = model()->index(row, 0);
    // Rows that have no index in the model are skipped.
    if (index.isValid()) selection.select(index, index);
  }
  QModelIndex currentIndex = model()->index(current, 0);
  // NoUpdate moves the current row without touching the selection. The single ClearAndSelect that
  // follows then replaces the whole selection in one change.
  selectionModel()->setCurrentIndex(currentIndex, QItemSelectionModel::NoUpdate);
  selectionModel()->select(selection,
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (currentIndex.isValid()) scrollTo(currentIndex);
}

int TReportListView::RowHeight() const {
  // "汉" and "g" give the full height of Chinese glyphs and of Latin descenders.
  QFontMetrics metrics(font());
  // The sample's bounding box can be taller than the font's height. For example, height 17 and
  // bounding box 19 give rows of 25.
  int glyphs = std::max(metrics.height(), metrics.boundingRect(QStringLiteral("汉字Ágy")).height());
  return glyphs + 6;
}

void TReportListView::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  FitColumns();
}

void TReportListView::changeEvent(QEvent* event) {
  QTreeWidget::changeEvent(event);
  // A new font (a skin) changes the rows' height: the list measures its rows again.
  if (event->type() == QEvent::FontChange) doItemsLayout();
}

void TReportListView::FitColumns() {
  // The visible columns fill the width, so none of it stays empty: width beyond the declared
  // widths goes to the columns that grow (the file names), a narrower list takes it back from
  // them first, and only below the declared widths do all columns shrink alike.
  int width = viewport()->width();
  // A zero width (a list not yet shown) and an unchanged width both leave the columns as they are.
  if (width <= 0 || width == FFittedWidth) return;
  FFittedWidth = width;
  int total = 0, declared = 0, weights = 0;
  for (int i = 0; i < columnCount() && i < static_cast<int>(FColumns.size()); ++i) {
    if (isColumnHidden(i)) continue;
    total += columnWidth(i);
    declared += FColumns[i].Width;
    weights += FColumns[i].Grow;
  }
  if (total <= 0) return;
  // Without a growing column, or below the declared total, every visible column is scaled
  // proportionally instead.
  if (weights == 0 || width < declared) return ScaleColumns(width);
  int extra = width - declared, given = 0, last = -1;
  for (int i = 0; i < static_cast<int>(FColumns.size()); ++i) {
    if (isColumnHidden(i)) continue;
    // Integer division can leave a remainder. With 100 spare pixels and weights 1 and 2, the
    // shares are 33 and 66, so 99 are handed out.
    int share = extra * FColumns[i].Grow / weights;
    given += share;
    setColumnWidth(i, FColumns[i].Width + share);
    if (FColumns[i].Grow > 0) last = i;
  }
  // The undivided remainder, 1 in the example above, goes to the last growing column, so the
  // columns fill the width exactly.
  if (last >= 0) setColumnWidth(last, columnWidth(last) + extra - given);
}

void TReportListView::ScaleColumns(int width) {
  std::vector<int> visible;
  int total = 0;
  for (int i = 0; i < columnCount(); ++i) {
    if (isColumnHidden(i)) continue;
    visible.push_back(i);
    total += columnWidth(i);
  }
  if (visible.empty() || total <= 0) return;
  int left = width;
  for (size_t k = 0; k < visible.size(); ++k) {
    // Each column but the last gets its share of `width` in proportion to its current width; the
    // last gets what is left. Widths 100 and 300 fitted to 200 become 50 and 150.
    int w = k + 1 == visible.size()
                ? left
                : static_cast<int>(static_cast<int64_t>(columnWidth(visible[k])) * width / total);
    // No column is made narrower than 24 pixels.
    w = std::max(w, 24);
    setColumnWidth(visible[k], w);
    left -= w;
  }
}
