/*
 * Serves a flat table of employees to Qt views and lets rows be dragged as user ids. Rows hold
 * integer references, and each read resolves them again through Employee, so a freed record shows
 * as blank cells instead of leaving a dangling pointer. Changes to the row list run between Qt's
 * begin and end calls, while a change inside a record has to be announced with RowChanged.
 */
#include "console/ui/core/EmpListModel.h"

#include <QMimeData>

namespace corlane {

TEmpListModel::TEmpListModel(QObject* AParent) : QAbstractTableModel(AParent) {}

void TEmpListModel::Clear() {
  beginResetModel();
  FRows.clear();
  endResetModel();
}

void TEmpListModel::Append(TEmployee* Emp) {
  if (!Emp) return;
  // The size before the push is the new row's index, which Qt must be told before the list grows.
  const int row = static_cast<int>(FRows.size());
  beginInsertRows({}, row, row);
  FRows.push_back(Emp->Ref());
  endInsertRows();
}

// Unlike Append, this does not skip null entries: each pointer must be valid.
void TEmpListModel::SetRows(const std::vector<TEmployee*>& Rows) {
  beginResetModel();
  FRows.clear();
  FRows.reserve(Rows.size());
  for (TEmployee* e : Rows) FRows.push_back(e->Ref());
  endResetModel();
}

TEmployee* TEmpListModel::Employee(int Row) const {
  if (Row < 0 || Row >= static_cast<int>(FRows.size())) return nullptr;
  return RecordByRef<TEmployee>(FRows[static_cast<size_t>(Row)]);
}

// Column 3 is the last one; this bound has to follow columnCount.
void TEmpListModel::RowChanged(int Row) { emit dataChanged(index(Row, 0), index(Row, 3)); }

int TEmpListModel::RowOf(const TEmployee* Emp) const {
  // A null Emp ends the loop at once and gives -1.
  for (size_t i = 0; Emp && i < FRows.size(); ++i)
    if (FRows[i] == Emp->Ref()) return static_cast<int>(i);
  return -1;
}

// A valid parent is a cell, and cells of a table have no children.
int TEmpListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(FRows.size()); }

int TEmpListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant TEmpListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole) return {};
  const TEmployee* e = Employee(index.row());
  if (!e) return {};
  switch (index.column()) {
    case 0:
      return QString::fromStdString(e->username);
    case 1:
      return QString::fromStdString(e->realname);
    case 2:
      return QString::number(e->userid);
    case 3:
      return QString::number(e->powerid);
  }
  return {};
}

QVariant TEmpListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* kCaptions[] = {"登录名", "姓名", "ID标识", "权值"};
  return section >= 0 && section < 4 ? QString::fromUtf8(kCaptions[section]) : QVariant();
}

Qt::ItemFlags TEmpListModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList TEmpListModel::mimeTypes() const { return {UsersMimeType}; }

QMimeData* TEmpListModel::mimeData(const QModelIndexList& indexes) const {
  QByteArray ids;
  for (const QModelIndex& i : indexes) {
    // A selected row arrives as one index per column, so only column 0 is counted: rows of users 7
    // and 9 give "7,9", not each id four times.
    const TEmployee* e = i.column() == 0 ? Employee(i.row()) : nullptr;
    if (!e) continue;
    if (!ids.isEmpty()) ids += ',';
    ids += QByteArray::number(e->userid);
  }
  auto* m = new QMimeData;
  m->setData(UsersMimeType, ids);
  return m;
}

}  // namespace corlane
