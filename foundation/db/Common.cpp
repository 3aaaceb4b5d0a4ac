/*
 * Turns query rows into JSON objects and splits strings at a separator. The two row converters
 * share a start row but differ in shape: one folds the rows into a single object, the other
 * appends one object per row.
 */
#include "Common.h"

void Tcommon::getQryInfoToObjAttr(const TDbResult& rows, TJson& obj, size_t from) {
  if (!obj.is_object()) obj = NewJsonObject();
  for (size_t r = from; r < rows.RowCount(); ++r) {
    for (size_t c = 0; c < rows.FieldCount(); ++c) obj[rows.FieldNames()[c]] = rows.Text(r, c);
  }
}

void Tcommon::getQryInfoToObj(const TDbResult& rows, TJson& array, TJson& last, size_t from) {
  if (!array.is_array()) array = NewJsonArray();
  for (size_t r = from; r < rows.RowCount(); ++r) {
    TJson item = NewJsonObject();
    for (size_t c = 0; c < rows.FieldCount(); ++c) {
      item[rows.FieldNames()[c]] = TrimString(rows.Text(r, c));
    }
    // The copy must be appended before the move empties item. With no rows, last keeps its earlier
    // value.
    array.push_back(item);
    last = std::move(item);
  }
}

TStringList Tcommon::StringToStrings(std::string_view separator, std::string_view text) {
  TStringList out;
  if (separator.empty()) {
    out.push_back(TrimString(text));
    return out;
  }
  size_t start = 0;
  for (;;) {
    size_t pos = text.find(separator, start);
    if (pos == std::string_view::npos) break;
    // Splitting "a, b, c " at "," gives "a", " b" and "c".
    out.emplace_back(text.substr(start, pos - start));
    start = pos + separator.size();
  }
  out.push_back(TrimString(text.substr(start)));
  return out;
}
