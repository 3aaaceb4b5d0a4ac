/*
 * Quotes and trims text; Quoted can work byte by byte because no multibyte UTF-8 character
 * contains the quote's byte.
 */
#include "console/ui/core/ConsoleText.h"

#include "base/TextUtils.h"

namespace corlane {

std::string Quoted(std::string_view Text) {
  std::string out = "'";
  for (char c : Text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string Trimmed(const QString& Text) { return TrimString(Text.toStdString()); }

}  // namespace corlane
