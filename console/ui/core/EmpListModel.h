#pragma once
// TEmpListModel: the user list of the organisation page, one row per TEmployee: login name,
// real name, user id, weight. Rows refer to their records by reference. Main thread.
#include <QAbstractTableModel>
#include <vector>

#include "console/ui/core/CommonType.h"

namespace corlane {

class TEmpListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  /// What dragged rows carry: their user ids, comma-separated.
  static constexpr const char* UsersMimeType = "application/x-orv-users";

  explicit TEmpListModel(QObject* AParent = nullptr);

  void Clear();
  /// StructLv_emp: appends a row (nil does nothing).
  void Append(TEmployee* Emp);
  /// Replaces every row at once.
  void SetRows(const std::vector<TEmployee*>& Rows);
  /// The record of a row (nil when freed or out of range).
  TEmployee* Employee(int Row) const;
  /// Repaints a row after its record changed.
  void RowChanged(int Row);
  /// The row of a record, -1 when not listed.
  int RowOf(const TEmployee* Emp) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

 private:
  std::vector<int32_t> FRows;  // record references
};

}  // namespace corlane
