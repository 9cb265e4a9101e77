// CStationListCtrl: the partner's registrations on the partner-station page,
// a report list with the columns "Name", "Freigabe" and "Datenverbindung"
// that paints every cell itself. The row of the local station's own
// registration at the partner is drawn in the highlight colours, the
// station that holds the data connection gets a check mark instead of its
// cell text, and the list's own selection is never drawn.
//
// The page fills it: one item per slot, the name, the release text and the
// data-connection marker ("X" or empty). The "Freigabe" column may be
// missing, so the painting finds the columns by their header texts.
#pragma once

#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "configtool/pages/transparent_bitmap.h"

namespace k470 {

class CStationListCtrl : public QTreeWidget {
 public:
  // ownIndex: the local station's slot in the partner's list (255: none),
  // read at every painting.
  CStationListCtrl(QWidget* parent, std::function<int()> ownIndex);

  // ---- columns ----
  int GetColumnCount() const { return columnCount(); }
  // Index of the first column whose header is exactly text; -1 for none.
  int FindColumn(const std::string& text) const;
  std::string GetColumnText(int column) const;
  // Inserts a column in front of column `column` (or at the end).
  void InsertColumn(int column, const std::string& text, Qt::Alignment alignment, int width);
  void DeleteColumn(int column);
  void DeleteAllColumns();
  int GetColumnWidth(int column) const { return columnWidth(column); }
  void SetColumnWidth(int column, int width) { setColumnWidth(column, width); }
  // The width of text in the list's own font, in pixels.
  int GetStringWidth(const std::string& text) const;

  // ---- items ----
  int GetItemCount() const { return topLevelItemCount(); }
  void InsertItem(int item, const std::string& text);
  void SetItemText(int item, int column, const std::string& text);
  std::string GetItemText(int item, int column) const;
  void DeleteAllItems();
  // Puts exactly these rows in (each row's texts from column 0 on). The
  // polls mostly find the list as it is: it is then left alone, and only
  // repainted when the own registration moved.
  void SetRows(const std::vector<std::vector<std::string>>& rows);

  // The cell's place in the viewport. Column 0 reaches from the item's left
  // edge to column 1.
  QRect GetCellRect(int item, int column) const;

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  void PaintCell(QPainter& painter, int item, int column) const;
  // The header item first, then every item.
  std::vector<QTreeWidgetItem*> AllRows();

  std::function<int()> ownIndex_;
  // The own registration at the last SetRows.
  int shownOwn_ = -1;
  CTransparentBitmap checkmark_;
};

}  // namespace k470
