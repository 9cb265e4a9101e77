/*
 * Shows stations in a flat, single-selection report list built on a tree widget, with index-based
 * column and item calls. Columns are found by their header text, and the header item is handled as
 * one more row, so inserting or deleting a column shifts header texts and cells together. Drawing
 * replaces the view's own: each cell is painted here, the row that ownIndex_ names gets the
 * highlight colours instead of the selection, the data-connection column shows a check mark for
 * any non-empty text, and only the name and release columns draw text. SetRows rebuilds the rows
 * only when their texts differ, and otherwise repaints only if the own row moved.
 */
#include "configtool/pages/station_list_ctrl.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include "configtool/res/bitmaps.h"
#include "configtool/res/string_table.h"
#include "configtool/widgets/window.h"

namespace k470 {
namespace {
// The check mark's background, left out when it is drawn.
const QColor kCheckmarkTransparent(0, 0, 255);
// Added to the font height for each row's height.
constexpr int kRowPadding = 4;

// A row whose data-connection cell reads as a word to a screen reader, as
// the check mark shows it.
class StationRow : public QTreeWidgetItem {
 public:
  // For the data-connection column a screen reader gets a word from the string table, set or clear
  // by whether the cell text is empty; every other column and role falls through to the item.
  QVariant data(int column, int role) const override {
    if (role == Qt::AccessibleTextRole && treeWidget() != nullptr &&
        treeWidget()->headerItem()->text(column) == QStr(LoadString(IDS_ADP_COLUMN_DATA))) {
      return QStr(LoadString(text(column).isEmpty() ? IDS_ADP_DATA_MARK_CLEAR : IDS_ADP_DATA_MARK_SET));
    }
    return QTreeWidgetItem::data(column, role);
  }
};
}  // namespace

CStationListCtrl::CStationListCtrl(QWidget* parent, std::function<int()> ownIndex)
    : QTreeWidget(parent), ownIndex_(std::move(ownIndex)) {
  checkmark_.LoadBitmap(IDB_CHECKMARK);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setSectionsClickable(false);
  // Starts without columns; InsertColumn adds them one by one.
  setColumnCount(0);
}

int CStationListCtrl::FindColumn(const std::string& text) const {
  const QString wanted = QStr(text);
  for (int column = 0; column < columnCount(); ++column) {
    if (headerItem()->text(column) == wanted) return column;
  }
  return -1;
}

std::string CStationListCtrl::GetColumnText(int column) const { return StdStr(headerItem()->text(column)); }

void CStationListCtrl::InsertColumn(int column, const std::string& text, Qt::Alignment alignment, int width) {
  const int count = columnCount();
  // An index past the end appends: with 2 columns, 7 becomes 2.
  column = std::clamp(column, 0, count);
  std::vector<int> widths;
  // Widths are saved before the column count changes and are set again afterwards, because moving
  // the texts does not move the widths.
  for (int c = 0; c < count; ++c) widths.push_back(columnWidth(c));
  widths.insert(widths.begin() + column, width);
  // Headers and cells move one column to the right from column on.
  setColumnCount(count + 1);
  for (QTreeWidgetItem* row : AllRows()) {
    // With 2 columns and an insert at 1, each row's cell 2 takes cell 1, and cell 1 becomes the
    // new column.
    for (int c = count; c > column; --c) {
      row->setText(c, row->text(c - 1));
      row->setTextAlignment(c, Qt::Alignment(row->textAlignment(c - 1)));
    }
    row->setText(column, row == headerItem() ? QStr(text) : QString());
    // The new header is centred vertically as well; data cells get no alignment.
    row->setTextAlignment(column, row == headerItem() ? alignment | Qt::AlignVCenter : Qt::Alignment());
  }
  for (int c = 0; c <= count; ++c) setColumnWidth(c, widths[static_cast<size_t>(c)]);
}

void CStationListCtrl::DeleteColumn(int column) {
  const int count = columnCount();
  // An index outside the columns is ignored.
  if (column < 0 || column >= count) return;
  std::vector<int> widths;
  for (int c = 0; c < count; ++c) widths.push_back(columnWidth(c));
  widths.erase(widths.begin() + column);
  for (QTreeWidgetItem* row : AllRows()) {
    for (int c = column; c + 1 < count; ++c) {
      row->setText(c, row->text(c + 1));
      row->setTextAlignment(c, Qt::Alignment(row->textAlignment(c + 1)));
    }
  }
  // The last column now holds a copy of its left neighbour, so dropping it completes the shift.
  setColumnCount(count - 1);
  for (int c = 0; c + 1 < count; ++c) setColumnWidth(c, widths[static_cast<size_t>(c)]);
}

void CStationListCtrl::DeleteAllColumns() { setColumnCount(0); }

std::vector<QTreeWidgetItem*> CStationListCtrl::AllRows() {
  // The header comes first, so that column edits treat it like any row.
  std::vector<QTreeWidgetItem*> rows{headerItem()};
  for (int i = 0; i < topLevelItemCount(); ++i) rows.push_back(topLevelItem(i));
  return rows;
}

int CStationListCtrl::GetStringWidth(const std::string& text) const {
  return fontMetrics().horizontalAdvance(QStr(text));
}

void CStationListCtrl::InsertItem(int item, const std::string& text) {
  auto* row = new StationRow;
  row->setText(0, QStr(text));
  // As high as a report list's line on the templates' window system: the
  // text with a little room, the check mark whole.
  row->setSizeHint(0, QSize(0, fontMetrics().height() + kRowPadding));
  // Clamped, so an index past the end appends the row.
  insertTopLevelItem(std::clamp(item, 0, topLevelItemCount()), row);
}

void CStationListCtrl::SetItemText(int item, int column, const std::string& text) {
  // An index without a row is ignored.
  if (QTreeWidgetItem* row = topLevelItem(item)) row->setText(column, QStr(text));
}

std::string CStationListCtrl::GetItemText(int item, int column) const {
  QTreeWidgetItem* row = topLevelItem(item);
  return row != nullptr ? StdStr(row->text(column)) : std::string();
}

void CStationListCtrl::DeleteAllItems() { clear(); }

void CStationListCtrl::SetRows(const std::vector<std::vector<std::string>>& rows) {
  // Only the cells given are compared, so extra cells in existing rows do not force a rebuild; an
  // unchanged list keeps its current row and scroll position.
  bool same = GetItemCount() == static_cast<int>(rows.size());
  for (int item = 0; same && item < static_cast<int>(rows.size()); ++item) {
    const std::vector<std::string>& cells = rows[static_cast<size_t>(item)];
    for (int column = 0; same && column < static_cast<int>(cells.size()); ++column) {
      same = GetItemText(item, column) == cells[static_cast<size_t>(column)];
    }
  }
  const int own = ownIndex_();
  if (same) {
    // The colours depend on the own row, so a move of it alone needs only a repaint.
    if (own != shownOwn_) viewport()->update();
  } else {
    DeleteAllItems();
    for (int item = 0; item < static_cast<int>(rows.size()); ++item) {
      const std::vector<std::string>& cells = rows[static_cast<size_t>(item)];
      // A row given without cells still gets an entry, with an empty first cell.
      InsertItem(item, cells.empty() ? std::string() : cells[0]);
      for (int column = 1; column < static_cast<int>(cells.size()); ++column) {
        SetItemText(item, column, cells[static_cast<size_t>(column)]);
      }
    }
  }
  // Remembered for the comparison on the next call.
  shownOwn_ = own;
}

QRect CStationListCtrl::GetCellRect(int item, int column) const {
  QTreeWidgetItem* row = topLevelItem(item);
  if (row == nullptr) return QRect();
  const QRect cell = visualRect(indexFromItem(row, column));
  if (column != 0 || columnCount() < 2) return cell;
  QRect whole = cell;
  // The first cell's right edge is set one pixel short of column 1's left edge, so the two cells
  // meet without a gap or an overlap.
  whole.setRight(visualRect(indexFromItem(row, 1)).left() - 1);
  return whole;
}

void CStationListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem&, const QModelIndex& index) const {
  // Every cell is ours; the view's selection is not drawn. The focus is:
  // a frame round the current row while the list has the keyboard.
  for (int column = 0; column < columnCount(); ++column) PaintCell(*painter, index.row(), column);
  if (hasFocus() && index.row() == currentIndex().row()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // The frame spans from the row's first cell to its last column, and the left edge is set to 0.
    focus.rect = visualRect(index).united(GetCellRect(index.row(), columnCount() - 1));
    focus.rect.setLeft(0);
    focus.backgroundColor = palette().color(QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
  }
}

void CStationListCtrl::PaintCell(QPainter& painter, int item, int column) const {
  const std::string header = GetColumnText(column);
  QRect rect = GetCellRect(item, column);
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Normal : QPalette::Disabled;
  const bool own = item == ownIndex_();
  // The own row is filled with the highlight colours whether or not it is selected; a disabled
  // list uses the disabled colour group.
  painter.fillRect(rect, palette().color(group, own ? QPalette::Highlight : QPalette::Base));
  painter.setPen(palette().color(group, own ? QPalette::HighlightedText : QPalette::Text));

  const std::string text = GetItemText(item, column);
  if (header == LoadString(IDS_ADP_COLUMN_DATA)) {
    // A marker, never its text.
    if (!text.empty()) {
      // Centred across the cell, at its top edge; pixels of kCheckmarkTransparent are left out.
      checkmark_.DrawTransparent(painter, rect.left() + (rect.width() - checkmark_.Width()) / 2, rect.top(),
                                 kCheckmarkTransparent);
    }
    return;
  }
  const bool name = header == LoadString(IDS_ADP_COLUMN_NAME);
  // Any other column shows only its background.
  if (!name && header != LoadString(IDS_ADP_COLUMN_RELEASE)) return;
  // A margin two spaces wide on each side; names are aligned left, releases right, and text too
  // long for the cell is cut off with an ellipsis at the right.
  const int margin = 2 * fontMetrics().horizontalAdvance(QLatin1Char(' '));
  rect.adjust(margin, 0, -margin, 0);
  const QString shown = fontMetrics().elidedText(QStr(text), Qt::ElideRight, rect.width());
  painter.drawText(rect, (name ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace k470
