/*
 * Hands the writer a fresh ref-counted stream and returns what it wrote.
 */
#include "RecordBytes.h"

#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

std::string RecordBytes(const std::function<void(TSharedMemory&)>& Write) {
  TRef<TSharedMemory> m = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  Write(*m);
  return m->ToString();
}
