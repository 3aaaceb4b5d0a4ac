/*
 * Builds the question marks of an IN list; zero items give empty text.
 */
#include "db/InList.h"

std::string Placeholders(size_t n) {
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}
