/*
 * Implements the send queue's items, which differ in where their bytes come from. A sender asks an
 * item for its remaining bytes, sends some and reports the number through Extract, which moves the
 * position for the next request, so partial sends resume where they stopped. Each item holds its
 * source, by reference count, ownership or its own descriptor, from construction to destruction.
 */
#include "net/NetBufferItems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "log/SysLog.h"
#include "sys/SharedBuffer.h"
#include "sys/SharedMemory.h"

TNetBufferShareMem::TNetBufferShareMem(TSharedMemory* StreamBuf, int64_t count)
    : TNetBufferBase(TNetBufferType::nbtShareMem),
      FStream(StreamBuf->AddRef()),
      FCount(count > 0 ? std::min(count, StreamBuf->Size()) : StreamBuf->Size()) {}

TNetBufferShareMem::~TNetBufferShareMem() { FStream->Release(); }

const uint8_t* TNetBufferShareMem::Buf() const { return FStream->Memory() + FSended; }

TNetBufferHeadShareMem::TNetBufferHeadShareMem(std::string_view Head, TSharedMemory* Body)
    : TNetBufferBase(TNetBufferType::nbtHeadShareMem),
      FBody(Body ? Body->AddRef() : nullptr),
      FBodySize(Body ? Body->Size() : 0),
      FHeadSize(Head.size()) {
  uint8_t* to = FInline;
  // Heads of up to 80 bytes are stored in the item itself; longer ones cost an allocation.
  if (FHeadSize > kInline) {
    FLongHead = std::make_unique<uint8_t[]>(FHeadSize);
    to = FLongHead.get();
  }
  if (FHeadSize > 0) std::memcpy(to, Head.data(), FHeadSize);
}

TNetBufferHeadShareMem::~TNetBufferHeadShareMem() {
  if (FBody) FBody->Release();
}

const uint8_t* TNetBufferHeadShareMem::HeadBytes() const { return FLongHead ? FLongHead.get() : FInline; }

std::string_view TNetBufferHeadShareMem::HeadLeft() const {
  if (FSended >= static_cast<int64_t>(FHeadSize)) return {};
  const size_t done = static_cast<size_t>(FSended);
  return {reinterpret_cast<const char*>(HeadBytes()) + done, FHeadSize - done};
}

const uint8_t* TNetBufferHeadShareMem::BodyLeft(int64_t& Count) const {
  // FSended runs over head and body together. With a 10-byte head and 30 bytes sent, 20 are body
  // bytes, so the rest starts at body offset 20; while the head is unfinished the whole body is
  // left.
  const int64_t done = std::max<int64_t>(0, FSended - static_cast<int64_t>(FHeadSize));
  Count = FBodySize - done;
  // A nil body has size 0, so it ends here as nil and is not dereferenced.
  return Count > 0 ? FBody->Memory() + done : nullptr;
}

TNetBufferSharedBuffer::TNetBufferSharedBuffer(const uint8_t* SharedBuffer, int32_t Count, int32_t Offset)
    : TNetBufferBase(TNetBufferType::nbtSharedBuffer), FBuffer(SharedBuffer), FOffset(Offset), FCount(Count) {
  SharedBufferAddRef(FBuffer);
}

TNetBufferSharedBuffer::~TNetBufferSharedBuffer() { SharedBufferRelease(FBuffer); }

TNetBufferStream::TNetBufferStream(std::unique_ptr<std::istream> AStream, int64_t AOffset, int64_t ACount)
    : TNetBufferBase(TNetBufferType::nbtStream), FStream(std::move(AStream)), FOffset(AOffset) {
  if (!FStream) RaiseError("TNetBufferStream stream is nil");
  FStream->seekg(0, std::ios::end);
  int64_t size = static_cast<int64_t>(FStream->tellg());
  // A stream that can't tell its position gives -1, which is treated as empty.
  if (size < 0) size = 0;
  FOffset = std::clamp<int64_t>(AOffset, 0, size);
  // Size 10000, offset 9000 and count 4000 leave 1000 bytes.
  FCount = ACount > 0 ? std::min(ACount, size - FOffset) : size - FOffset;
  FStream->seekg(FOffset);
}

// Advances both the range's total and the place in the current block, so Count must not exceed
// what ReadBuffer last offered.
void TNetBufferStream::Extract(uint32_t Count) {
  FCompleted += Count;
  FCntExtractFromLastReadBuffer += Count;
}

const uint8_t* TNetBufferStream::ReadBuffer(uint32_t& Cnt) {
  // After a 4096-byte block of which 1000 were sent, this offers the other 3096. Without an
  // Extract in between, the same bytes are offered again.
  if (FCntExtractFromLastReadBuffer < FLastReadBufferCnt) {
    Cnt = FLastReadBufferCnt - FCntExtractFromLastReadBuffer;
    return FBuffer + FCntExtractFromLastReadBuffer;
  }
  if (GetSize() <= 0) RaiseError("TNetBufferStream.ReadBuffer File Eof");
  auto want = static_cast<std::streamsize>(std::min<int64_t>(GetSize(), kBlock));
  FStream->read(reinterpret_cast<char*>(FBuffer), want);
  // A short read is accepted; the following call reads on from there.
  auto got = FStream->gcount();
  if (got <= 0) RaiseError("TNetBufferStream.ReadBuffer File Eof");
  FLastReadBufferCnt = static_cast<uint32_t>(got);
  FCntExtractFromLastReadBuffer = 0;
  Cnt = FLastReadBufferCnt;
  return FBuffer;
}

TNetBufferFile::TNetBufferFile(const std::string& F, int64_t _Offset, int64_t _Count)
    : TNetBufferBase(TNetBufferType::nbtFile), FFileName(F), FOffset(_Offset) {
  FhFile = ::open(F.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (FhFile < 0 || ::fstat(FhFile, &st) != 0) {
    // Saved before close, which may change errno. The close is done by hand because a constructor
    // that throws doesn't run its own destructor.
    int e = errno;
    if (FhFile >= 0) ::close(FhFile);
    FhFile = -1;
    RaiseError("TNetBufferFile can not open " + F + ": " + std::strerror(e));
  }
  ::posix_fadvise(FhFile, 0, 0, POSIX_FADV_SEQUENTIAL);
  int64_t size = st.st_size;
  FOffset = std::clamp<int64_t>(_Offset, 0, size);
  FCount = _Count > 0 ? std::min(_Count, size - FOffset) : size - FOffset;
}

TNetBufferFile::TNetBufferFile(int Fd, int64_t Offset, int64_t Count)
    : TNetBufferBase(TNetBufferType::nbtFile), FOffset(Offset), FCount(Count) {
  // The duplicate lets the caller close Fd while the item is still queued.
  FhFile = Fd >= 0 ? ::fcntl(Fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (FhFile < 0) RaiseError(std::string("TNetBufferFile can not use the descriptor: ") + std::strerror(errno));
  if (FOffset < 0 || FCount < 0) {
    ::close(FhFile);
    FhFile = -1;
    RaiseError("TNetBufferFile negative range");
  }
  FFileName = "fd:" + std::to_string(Fd);
}

TNetBufferFile::~TNetBufferFile() {
  if (FhFile >= 0) ::close(FhFile);
}
