/*
 * Result blocks come from malloc and go back through free, so these two functions must change
 * together.
 */
#include "ExportGuard.h"

#include <cstdlib>

namespace tessaloy {

char* NewResultText(std::string_view text) {
  auto* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (!p) throw std::bad_alloc();
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  p[text.size()] = 0;
  return p;
}

void FreeResultText(void* p) { std::free(p); }

}  // namespace tessaloy
