#pragma once
// TCommandTable: the commands one class answers, a row each: the command (a text command or a
// binary command number) and the member that handles it. The rows are given once, at
// construction, where a repeated command raises. A command that no row names goes to the
// table's one handler for unknown commands; a table without one ignores it. Tests and queue
// choices read the commands from the table itself.
//
// A table is usually a function-local constant of the class it serves (`Commands()`), so that
// its commands can be read without an instance.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "log/SysLog.h"

/// The plain row: a command and its handler.
template <class Owner, class Key, class... Args>
struct TCommandRow {
  Key Name;
  void (Owner::*Handler)(Args...);
};

/// Row: an aggregate with a Name (the command) and a Handler (a pointer to a member function);
/// other fields are the row's own (the administration server's answer form).
template <class Row>
class TCommandTable {
 public:
  using TRow = Row;
  using TKey = std::remove_cvref_t<decltype(Row::Name)>;
  using THandler = decltype(Row::Handler);

  /// Raises "<Kind> RegisterProcess Error Cmd:<command>" for a command given twice. Unknown:
  /// the handler of commands no row names (nullptr: ignored).
  TCommandTable(std::initializer_list<Row> Rows, THandler Unknown = nullptr, const char* Kind = "TIMServerPacketDisptachor")
      : FRows(Rows), FUnknown(Unknown) {
    FIndex.reserve(FRows.size());
    for (size_t i = 0; i < FRows.size(); ++i)
      if (!FIndex.emplace(FRows[i].Name, i).second)
        RaiseError(std::string(Kind) + " RegisterProcess Error Cmd:" + KeyText(FRows[i].Name));
  }

  /// The row of Name (exact, case-sensitive), or nullptr. Any thread.
  const Row* Find(const TKey& Name) const {
    auto it = FIndex.find(Name);
    return it == FIndex.end() ? nullptr : &FRows[it->second];
  }
  bool Has(const TKey& Name) const { return FIndex.count(Name) != 0; }

  /// Runs Name's handler on O and returns true; for a command no row names, runs the unknown
  /// handler (when the table has one) and returns false. The caller's thread.
  template <class Owner, class... A>
  bool Dispatch(Owner& O, const TKey& Name, A&&... Args) const {
    if (const Row* r = Find(Name)) {
      (O.*(r->Handler))(std::forward<A>(Args)...);
      return true;
    }
    if (FUnknown) (O.*FUnknown)(std::forward<A>(Args)...);
    return false;
  }

  /// The rows in the order given.
  const std::vector<Row>& Rows() const { return FRows; }
  /// The commands in the order given.
  std::vector<TKey> Names() const {
    std::vector<TKey> out;
    out.reserve(FRows.size());
    for (const Row& r : FRows) out.push_back(r.Name);
    return out;
  }
  size_t Count() const { return FRows.size(); }
  THandler Unknown() const { return FUnknown; }

 private:
  static std::string KeyText(const TKey& Name) {
    if constexpr (std::is_arithmetic_v<TKey>)
      return std::to_string(Name);
    else
      return std::string(Name);
  }

  std::vector<Row> FRows;
  std::unordered_map<TKey, size_t> FIndex;
  THandler FUnknown;
};

/// The table of plain rows: handlers void (Owner::*)(Args...), commands of type Key.
template <class Owner, class Key, class... Args>
using TCommands = TCommandTable<TCommandRow<Owner, Key, Args...>>;
