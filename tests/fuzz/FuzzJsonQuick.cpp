// The quick JSON reader against the full parser: wherever the quick reader takes a text, the
// full parser must take it too and build the same value, with the same types and key order.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/JsonQuickParse.h"

namespace {
bool Same(const TJson& A, const TJson& B) {
  if (A.type() != B.type()) return false;
  if (A.is_object()) {
    if (A.size() != B.size()) return false;
    for (auto a = A.begin(), b = B.begin(); a != A.end(); ++a, ++b)
      if (a.key() != b.key() || !Same(*a, *b)) return false;
    return true;
  }
  if (A.is_array()) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
      if (!Same(A[i], B[i])) return false;
    return true;
  }
  return A == B;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view text(reinterpret_cast<const char*>(Data), Size);
  TJson quick;
  if (!QuickParseJson(text, quick)) return 0;
  TJson full = TJson::parse(text.begin(), text.end(), nullptr, false);
  if (full.is_discarded() || !Same(quick, full)) std::abort();
  return 0;
}
