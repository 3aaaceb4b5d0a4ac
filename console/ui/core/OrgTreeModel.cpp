/*
 * Copies the model's departments into a private tree of nodes and serves Qt's item interface from
 * that copy. MemBuildTree and Clear replace the whole tree between beginResetModel and
 * endResetModel, because indexes hold raw node pointers that die with the old tree. Node turns an
 * index into its node and IndexOf does the reverse, with the invisible root standing for the
 * invalid index. Captions and keys are snapshots taken at the build, while Record looks up the
 * live record by its reference.
 */
#include "console/ui/core/OrgTreeModel.h"

#include <QMimeData>

namespace corlane {

// A node owns its children through unique_ptr, so its address stays the same when the Children
// vector grows; Parent pointers and model indexes rely on that. Row must equal the node's position
// in its parent's Children.
struct TOrgTreeModel::TNode {
  int32_t Ref = 0;
  int32_t Eid = 0;
  std::string Bm;
  std::string Caption;
  bool Company = false;
  TNode* Parent = nullptr;
  int Row = 0;
  std::vector<std::unique_ptr<TNode>> Children;

  TNode* Add(const TDepartment& D, std::string Text, bool IsCompany) {
    auto n = std::make_unique<TNode>();
    n->Ref = D.Ref();
    n->Eid = D.eid;
    n->Bm = D.bm;
    n->Caption = std::move(Text);
    n->Company = IsCompany;
    n->Parent = this;
    // Read before the push, so the first child gets row 0.
    n->Row = static_cast<int>(Children.size());
    Children.push_back(std::move(n));
    return Children.back().get();
  }
  // Company 7 has the key "7" and its department "12" the key "7_12", so the two kinds of item
  // stay apart in one search.
  std::string Key() const { return Company ? std::to_string(Eid) : DeptKey(Eid, Bm); }
};

TOrgTreeModel::TOrgTreeModel(QObject* AParent) : QAbstractItemModel(AParent), FRoot(std::make_unique<TNode>()) {}

TOrgTreeModel::~TOrgTreeModel() = default;

void TOrgTreeModel::Clear() {
  beginResetModel();
  FRoot = std::make_unique<TNode>();
  FExpandSingle = false;
  endResetModel();
}

// Adds each child before descending into it, which keeps the order of D.obj at every level.
void TOrgTreeModel::AddChildren(TNode* Parent, const TDepartment& D, size_t Depth) {
  if (Depth > 10000) return;  // a cycle in the data
  for (const TDepartment* c : D.obj) AddChildren(Parent->Add(*c, c->name, false), *c, Depth + 1);
}

void TOrgTreeModel::MemBuildTree(const TOrgModel& M, int32_t Eid) {
  beginResetModel();
  FRoot = std::make_unique<TNode>();
  for (const TDepartment* c : M.CompanyList) {
    if (Eid != 0 && c->eid != Eid) continue;
    TNode* company = FRoot->Add(*c, c->name + "[" + std::to_string(c->eid) + "]", true);
    // DepartmentTree mixes the companies' departments, so those of other companies are skipped
    // here.
    for (const TDepartment* d : M.DepartmentTree)
      if (d->eid == c->eid) AddChildren(company->Add(*d, d->name, false), *d, 0);
    if (Eid != 0) break;
  }
  // Set only when all companies were asked for and exactly one came out; a build for one given Eid
  // leaves it false.
  FExpandSingle = Eid == 0 && FRoot->Children.size() == 1;
  endResetModel();
}

TOrgTreeModel::TNode* TOrgTreeModel::Node(const QModelIndex& Index) const {
  return Index.isValid() ? static_cast<TNode*>(Index.internalPointer()) : FRoot.get();
}

TDepartment* TOrgTreeModel::Record(const QModelIndex& Index) const {
  if (!Index.isValid()) return nullptr;
  return RecordByRef<TDepartment>(Node(Index)->Ref);
}

// The root gives an invalid index, so parent() of a company item is invalid, which is how Qt
// recognises a top-level item.
QModelIndex TOrgTreeModel::IndexOf(TNode* N) const {
  if (!N || N == FRoot.get()) return {};
  return createIndex(N->Row, 0, N);
}

// Depth first: a node is tested before its children, and its whole branch before its next sibling.
// From itself is not tested.
QModelIndex TOrgTreeModel::Find(TNode* From, const std::string& SKey) const {
  for (auto& c : From->Children) {
    if (c->Key() == SKey) return IndexOf(c.get());
    if (QModelIndex i = Find(c.get(), SKey); i.isValid()) return i;
  }
  return {};
}

QModelIndex TOrgTreeModel::GetNodeByKey(const std::string& SKey) const { return Find(FRoot.get(), SKey); }

QModelIndex TOrgTreeModel::FindDepartment(int32_t Eid, const std::string& Bm) const {
  for (auto& c : FRoot->Children)
    if (c->Eid == Eid) return Find(c.get(), DeptKey(Eid, Bm));
  return {};
}

std::string TOrgTreeModel::PathText(const QModelIndex& Index) const {
  std::string path;
  // Climbs from the item and puts each ancestor in front: "Team" below "Sales" starts as "Team"
  // and becomes "Sales->Team". The climb stops at the company, so a company item gives an empty
  // text.
  for (TNode* n = Index.isValid() ? Node(Index) : nullptr; n && n != FRoot.get() && !n->Company; n = n->Parent)
    path = path.empty() ? n->Caption : n->Caption + "->" + path;
  return path;
}

QModelIndex TOrgTreeModel::index(int row, int column, const QModelIndex& parent) const {
  TNode* p = Node(parent);
  if (column != 0 || row < 0 || row >= static_cast<int>(p->Children.size())) return {};
  return createIndex(row, 0, p->Children[static_cast<size_t>(row)].get());
}

QModelIndex TOrgTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOf(Node(child)->Parent);
}

int TOrgTreeModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children, as Qt's tree convention expects.
  if (parent.column() > 0) return 0;
  return static_cast<int>(Node(parent)->Children.size());
}

int TOrgTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TOrgTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  TNode* n = Node(index);
  if (role == Qt::DisplayRole) return QString::fromStdString(n->Caption);
  if (role == RecordRefRole) return n->Ref;
  return {};
}

Qt::ItemFlags TOrgTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList TOrgTreeModel::mimeTypes() const { return {DeptMimeType}; }

QMimeData* TOrgTreeModel::mimeData(const QModelIndexList& indexes) const {
  // Only the first index is carried, even when several are passed. The caller takes ownership of
  // the returned object; null means there is nothing to drag.
  if (indexes.isEmpty() || !indexes.first().isValid()) return nullptr;
  auto* m = new QMimeData;
  m->setData(DeptMimeType, QByteArray::number(Node(indexes.first())->Ref));
  return m;
}

}  // namespace corlane
