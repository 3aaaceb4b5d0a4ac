// Heads read in place against the tree: wherever the text counts as plain heads, the tree is an
// object, and each in-place read that answers gives what the tree gives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/SuperObjectEx.h"
#include "packet/HeadsInPlace.h"

namespace {
void Check(std::string_view Text, const TJson& Tree, const std::string& Name) {
  if (HeadInPlaceFound(Text, Name) != Tree.contains(Name)) std::abort();
  int32_t n = 0;
  if (HeadInPlaceInt(Text, Name, 7, n) && n != JsonInt(Tree, Name, 7)) std::abort();
  size_t count = 0;
  std::string_view sole;
  if (!HeadInPlaceNames(Text, Name, count, sole)) return;
  size_t want = 0;
  std::string wantSole;
  const auto it = Tree.find(Name);
  if (it != Tree.end() && it->is_array())
    for (const auto& v : *it)
      if (v.is_string() && ++want == 1) wantSole = v.get<std::string>();
  if (count != want || (want == 1 && sole != wantSole) || (want != 1 && !sole.empty())) std::abort();
}
}  // namespace

// The first byte picks the name read besides the message heads; the rest is the heads text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  static const char* const kNames[] = {"Flag", "Bodys", "groups", "Content-Encoding", "a", ""};
  const std::string extra = kNames[Data[0] % (sizeof kNames / sizeof kNames[0])];
  std::string_view text(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  if (!PlainHeadsText(text)) return 0;
  const TJson tree = ParseJson(text);
  if (!tree.is_object()) std::abort();
  for (const std::string name : {"Flag", "Bodys", "groups"}) Check(text, tree, name);
  Check(text, tree, extra);
  return 0;
}
