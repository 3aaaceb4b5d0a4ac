/*
 * Implements the send-queue items, which differ in where their bytes come from but share one
 * contract: Size tells what is left and Extract moves past what was sent. An item holds its source
 * (stream, memory reference or open file) from construction to destruction, so the bytes stay
 * available while it is queued.
 */
#include "console/net/NetBuffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/FileUtils.h"
#include "console/net/Stream.h"
#include "log/SysLog.h"
#include "sys/SharedBuffer.h"
#include "sys/SharedMemory.h"

namespace corlane {

TNetBufferStream::TNetBufferStream(std::unique_ptr<TStream> AStream, int64_t AOffset, int64_t ACount)
    : TNetBufferBase(TNetBufferType::nbtStream), FStream(std::move(AStream)), FOffset(AOffset) {
  if (!FStream) RaiseError("TNetBufferStream without a stream");
  // With a stream of 1000 bytes, offset 200 and count 0, this gives 800; an offset past the end
  // gives a negative number, cut to 0 below.
  FCount = ACount != 0 ? ACount : FStream->Size() - AOffset;
  if (FCount < 0) FCount = 0;
  FStream->SetPosition(AOffset);
}

void TNetBufferStream::Extract(int64_t Count) {
  // Two counters move together: one over the whole range, one inside the piece last read.
  FCompleted += Count;
  FCntExtractFromLastReadBuffer += static_cast<uint32_t>(Count);
}

const uint8_t* TNetBufferStream::ReadBuffer(uint32_t& Cnt) {
  // A partial send leaves a rest: after 10000 of 65536 bytes, the caller gets the remaining 55536
  // without a new read.
  if (FBuffer && FCntExtractFromLastReadBuffer < FLastReadBufferCnt) {
    Cnt = FLastReadBufferCnt - FCntExtractFromLastReadBuffer;
    return FBuffer.get() + FCntExtractFromLastReadBuffer;
  }
  if (Size() <= 0 || !FStream) RaiseError("TNetBufferStream.ReadBuffer File Eof");
  if (!FBuffer) FBuffer.reset(new uint8_t[kReadBufferSize]);
  // Capped by what is left, so the last piece never reads past the range.
  const auto want = static_cast<size_t>(std::min<int64_t>(Size(), kReadBufferSize));
  const size_t got = FStream->Read(FBuffer.get(), want);
  // The stream ended before the requested count was reached.
  if (got == 0) RaiseError("TNetBufferStream.ReadBuffer File Eof");
  FLastReadBufferCnt = static_cast<uint32_t>(got);
  FCntExtractFromLastReadBuffer = 0;
  Cnt = FLastReadBufferCnt;
  return FBuffer.get();
}

TNetBufferShareMem::TNetBufferShareMem(TSharedMemory* StreamBuf, int64_t count)
    : TNetBufferBase(TNetBufferType::nbtShareMem), FStream(StreamBuf) {
  FStream->AddRef();
  FCount = count <= 0 ? FStream->Size() : std::min<int64_t>(count, FStream->Size());
}

TNetBufferShareMem::~TNetBufferShareMem() { FStream->Release(); }

const uint8_t* TNetBufferShareMem::Buf() const { return FStream->Memory() + FSended; }

TNetBufferSharedBuffer::TNetBufferSharedBuffer(const void* SharedBuffer, int32_t Count, int32_t Offset)
    : TNetBufferBase(TNetBufferType::nbtSharedBuffer), FBuffer(SharedBuffer), FOffset(Offset), FCount(Count) {
  SharedBufferAddRef(FBuffer);
}

TNetBufferSharedBuffer::~TNetBufferSharedBuffer() { SharedBufferRelease(FBuffer); }

TNetBufferFile::TNetBufferFile(const std::string& F, int64_t _Offset, int64_t _Count)
    : TNetBufferBase(TNetBufferType::nbtFile), FFileName(F), FOffset(_Offset) {
  FhFile = ::open(F.c_str(), O_RDONLY | O_CLOEXEC);
  if (FhFile < 0) RaiseError("TNetBufferFile cannot open " + F + ": " + std::strerror(errno));
  ::posix_fadvise(FhFile, 0, 0, POSIX_FADV_SEQUENTIAL);
  FCount = _Count != 0 ? _Count : FileHandleSize(FhFile) - _Offset;
  if (FCount < 0) FCount = 0;
}

TNetBufferFile::~TNetBufferFile() {
  if (FhFile >= 0) ::close(FhFile);
}

int64_t TNetBuffers::TotalSize() const {
  int64_t n = 0;
  // User tags add 0, so a queue holding only tags totals 0 without being empty.
  for (const auto& b : FBuffers) n += b->Size();
  return n;
}

}  // namespace corlane
