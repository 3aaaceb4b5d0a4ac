/*
 * Keeps a process-wide table of live records by number: the constructor enters the object, the
 * destructor takes it out, so a lookup after destruction yields null.
 */
#include "console/ui/core/Record.h"

#include <unordered_map>

namespace corlane {

namespace {
std::unordered_map<int32_t, TRecord*>& Registry() {
  static std::unordered_map<int32_t, TRecord*> r;
  return r;
}
int32_t GNextRef = 0;
}  // namespace

TRecord::TRecord() : FRef(++GNextRef) { Registry().emplace(FRef, this); }

TRecord::~TRecord() { Registry().erase(FRef); }

TRecord* FindRecord(int32_t Ref) {
  auto it = Registry().find(Ref);
  return it == Registry().end() ? nullptr : it->second;
}

size_t LiveRecordCount() { return Registry().size(); }

}  // namespace corlane
