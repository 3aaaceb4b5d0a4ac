#pragma once
// TRecord: the base of the console's in-memory records. Each record has a reference, a
// positive integer never reused in a run, under which it is found while it lives: requests
// carry it in "Request-Session" and the answer resolves it back (a freed record leaves the
// registry, so a late answer finds nothing). Main thread.
#include <cstddef>
#include <cstdint>

namespace corlane {

class TRecord {
 public:
  TRecord();
  virtual ~TRecord();
  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;

  int32_t Ref() const { return FRef; }

 private:
  int32_t FRef;
};

/// The live record under Ref, or nil.
TRecord* FindRecord(int32_t Ref);
/// The live record under Ref when it is a T, else nil.
template <class T>
T* RecordByRef(int32_t Ref) {
  return dynamic_cast<T*>(FindRecord(Ref));
}
/// Records alive (for leak checks).
size_t LiveRecordCount();

}  // namespace corlane
