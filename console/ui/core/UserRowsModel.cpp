/*
 * Backs a three-column view with a flat list of record references. SetRows replaces them between
 * the model reset calls, and data resolves a reference through User on each read, so no record
 * pointer is kept and a changed name shows when the view next reads it.
 */
#include "console/ui/core/UserRowsModel.h"

namespace corlane {

TUserRowsModel::TUserRowsModel(QObject* AParent) : QAbstractTableModel(AParent) {}

void TUserRowsModel::SetRows(const std::vector<TRoleUser*>& Rows) {
  beginResetModel();
  FRows.clear();
  FRows.reserve(Rows.size());
  // The pointers must not be nil, since each is read for its reference.
  for (TRoleUser* u : Rows) FRows.push_back(u->Ref());
  endResetModel();
}

TRoleUser* TUserRowsModel::User(int Row) const {
  if (Row < 0 || Row >= static_cast<int>(FRows.size())) return nullptr;
  return RecordByRef<TRoleUser>(FRows[static_cast<size_t>(Row)]);
}

// The list is flat, so a valid parent has no rows below it. A freed record still counts as a row
// until the next SetRows.
int TUserRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(FRows.size()); }

int TUserRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TUserRowsModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole) return {};
  const TRoleUser* u = User(index.row());
  if (!u) return {};
  switch (index.column()) {
    case 0:
      return QString::fromStdString(u->realname);
    case 1:
      return QString::fromStdString(u->username);
    case 2:
      return QString::number(u->userid);
  }
  return {};
}

QVariant TUserRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* kCaptions[] = {"用户名称", "登录名称", "ID标识"};
  return section >= 0 && section < 3 ? QString::fromUtf8(kCaptions[section]) : QVariant();
}

}  // namespace corlane
