#pragma once
// Tcommon: query rows to JSON, and string splitting.
#include <string>
#include <string_view>

#include "DbTypes.h"
#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"

class Tcommon {
 public:
  /// Every field of every row from row `from` on into obj as text under its field name
  /// (so the last row's values win).
  static void getQryInfoToObjAttr(const TDbResult& rows, TJson& obj, size_t from = 0);
  /// For every row from `from` on, a new object with every field as trimmed text is appended
  /// to array; last refers to (a copy of) the last row's object afterwards.
  static void getQryInfoToObj(const TDbResult& rows, TJson& array, TJson& last, size_t from = 0);
  /// The parts before each separator untrimmed, the rest after the last one trimmed;
  /// no separator: one item (the trimmed text); empty text: one empty item.
  static TStringList StringToStrings(std::string_view separator, std::string_view text);
};
