#pragma once
// IN lists: one placeholder per id, and at most kInListChunk ids per statement, far below the
// placeholder limit of a prepared statement (65 535); a longer list runs as several statements.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/DbTypes.h"

/// Ids per IN list.
inline constexpr size_t kInListChunk = 1000;

/// "?,?,?" for n > 0 items.
std::string Placeholders(size_t n);

/// Calls Run(sql, params) for each run of at most Chunk ids, in order: sql is Head + "(?,...)" +
/// Tail; params are Before, the run's ids, then After. No call for no ids.
template <class Id, class F>
void ForEachInList(std::string_view Head, const std::vector<Id>& Ids, std::string_view Tail, F&& Run,
                   const TDbParams& Before = {}, const TDbParams& After = {}, size_t Chunk = kInListChunk) {
  for (size_t from = 0; from < Ids.size(); from += Chunk) {
    const size_t n = std::min(Chunk, Ids.size() - from);
    TDbParams params = Before;
    params.reserve(Before.size() + n + After.size());
    for (size_t i = 0; i < n; ++i) params.emplace_back(Ids[from + i]);
    params.insert(params.end(), After.begin(), After.end());
    Run(std::string(Head) + "(" + Placeholders(n) + ")" + std::string(Tail), params);
  }
}

/// The rows of every statement of ForEachInList, in order (Db: anything with Open(sql, params)).
template <class Db, class Id>
TDbResult OpenInLists(Db& Query, std::string_view Head, const std::vector<Id>& Ids, std::string_view Tail,
                      const TDbParams& Before = {}, const TDbParams& After = {}) {
  TDbResult all;
  bool first = true;
  ForEachInList(
      Head, Ids, Tail,
      [&](const std::string& Sql, const TDbParams& Params) {
        TDbResult part = Query.Open(Sql, Params);
        if (first) {
          all = std::move(part);
          first = false;
          return;
        }
        for (size_t r = 0; r < part.RowCount(); ++r) all.AddRow(part.Row(r));
      },
      Before, After);
  return all;
}

/// The rows changed by every statement of ForEachInList (Db: anything with Exec(sql, params)).
template <class Db, class Id>
uint64_t ExecInLists(Db& Query, std::string_view Head, const std::vector<Id>& Ids, std::string_view Tail,
                     const TDbParams& Before = {}, const TDbParams& After = {}) {
  uint64_t n = 0;
  ForEachInList(
      Head, Ids, Tail, [&](const std::string& Sql, const TDbParams& Params) { n += Query.Exec(Sql, Params); }, Before, After);
  return n;
}

/// The sum of the first value of every statement of ForEachInList: a COUNT over distinct ids
/// counts alike in one statement or in several.
template <class Db, class Id>
int64_t CountInLists(Db& Query, std::string_view Head, const std::vector<Id>& Ids, std::string_view Tail,
                     const TDbParams& Before = {}, const TDbParams& After = {}) {
  int64_t n = 0;
  ForEachInList(
      Head, Ids, Tail, [&](const std::string& Sql, const TDbParams& Params) { n += Query.Open(Sql, Params).Int(0, 0); }, Before,
      After);
  return n;
}
