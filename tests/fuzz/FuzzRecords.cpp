// Every server-to-server record reader over any bytes.
#include "RecordsFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadAllRecordsForFuzz(data, size);
  return 0;
}
