#pragma once
// TOrgTreeModel: an organisation tree for a QTreeView: companies at the top (caption: name
// and "[id]"), their departments below in the model's order. Each item refers to its
// record by reference, so an item of a freed record yields none. Main thread.
#include <QAbstractItemModel>
#include <memory>
#include <string>
#include <vector>

#include "console/ui/core/OrgModel.h"

namespace corlane {

class TOrgTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  static constexpr int RecordRefRole = Qt::UserRole + 1;
  /// What a dragged node carries: its record's reference in decimal.
  static constexpr const char* DeptMimeType = "application/x-orv-department";

  explicit TOrgTreeModel(QObject* AParent = nullptr);
  ~TOrgTreeModel() override;

  /// Rebuilds the tree: Eid 0 every company, else the first company of that id.
  void MemBuildTree(const TOrgModel& M, int32_t Eid);
  void Clear();

  /// The record of an item (nil for a freed one or an invalid index).
  TDepartment* Record(const QModelIndex& Index) const;
  /// The first item in tree order whose key (eid "_" bm; a company: its id alone) is SKey.
  QModelIndex GetNodeByKey(const std::string& SKey) const;
  /// The item of a department of company Eid with id Bm, searched below the first top item
  /// of that company.
  QModelIndex FindDepartment(int32_t Eid, const std::string& Bm) const;
  /// The names of an item and its ancestors below the company level, top down, joined "->".
  std::string PathText(const QModelIndex& Index) const;
  /// Whether one company item was built and should be expanded.
  bool ExpandSingle() const { return FExpandSingle; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

 private:
  struct TNode;
  TNode* Node(const QModelIndex& Index) const;
  void AddChildren(TNode* Parent, const TDepartment& D, size_t Depth);
  QModelIndex Find(TNode* From, const std::string& SKey) const;
  QModelIndex IndexOf(TNode* N) const;

  std::unique_ptr<TNode> FRoot;
  bool FExpandSingle = false;
};

}  // namespace corlane
