#pragma once
// TUserRowsModel: a list of directory users for a QTreeView (the user picker's "全部人员"):
// full name, login name, user id. Rows refer to their records by reference, so a row of a
// freed record shows nothing. Main thread.
#include <QAbstractTableModel>
#include <vector>

#include "console/ui/core/CommonType.h"

namespace corlane {

class TUserRowsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TUserRowsModel(QObject* AParent = nullptr);

  /// Replaces every row at once.
  void SetRows(const std::vector<TRoleUser*>& Rows);
  /// The record of a row (nil when freed or out of range).
  TRoleUser* User(int Row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<int32_t> FRows;  // record references
};

}  // namespace corlane
