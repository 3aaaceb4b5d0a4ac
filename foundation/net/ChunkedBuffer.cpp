/*
 * Queues received bytes in chunks and hands them to one filter at a time. GetLine, GetStream and
 * GetBuffer each start a filter and serve it first from what is already buffered. When that is not
 * enough they return ncgsPending; the caller then receives more, into GetChunk's chunk or straight
 * into the buffer filter's memory, and reports the count to Input, which resumes the filter. A
 * finished filter is cleared before its callback runs, so the callback can start the next one.
 */
#include "net/ChunkedBuffer.h"

#include <algorithm>
#include <cstring>

#include "log/SysLog.h"
#include "net/Chunk.h"
#include "net/ChunkPool.h"
#include "sys/SharedMemory.h"

namespace {
constexpr uint32_t kMinFreeForReceive = 512;
}

// The pool is kept by reference, so it must outlive this buffer.
TChunkedBuffer::TChunkedBuffer(TChunkPool* Pool) : FPool(Pool ? *Pool : ChunkPool()) {}

TChunkedBuffer::~TChunkedBuffer() {
  for (TChunck* c : FChunks) c->Free();
}

TChunck* TChunkedBuffer::GetChunk() {
  // A last chunk filled to 3584 bytes still has 512 free and is reused; at 3585 a new one is
  // queued.
  if (!FChunks.empty() && FChunks.back()->BufSize() >= kMinFreeForReceive) return FChunks.back();
  FChunks.push_back(FPool.GetChunk(this));
  return FChunks.back();
}

void TChunkedBuffer::BeginFilter(TBufferFilter f) {
  if (FCurrentFilter != TBufferFilter::cfNone) RaiseError("ChunkedBuffer already in a Filter");
  FCurrentFilter = f;
}

size_t TChunkedBuffer::Take(uint8_t* dst, size_t n) {
  size_t done = 0;
  for (TChunck* c : FChunks) {
    if (done == n) break;
    uint32_t k = static_cast<uint32_t>(std::min<size_t>(c->DataSize(), n - done));
    if (k == 0) continue;
    if (dst) std::memcpy(dst + done, c->Data(), k);
    // Extract follows the copy because emptying a chunk resets its counters, after which Data() is
    // nil.
    c->Extract(k);
    done += k;
  }
  FreeEmptyChunks();
  return done;
}

void TChunkedBuffer::FreeEmptyChunks() {
  // The last chunk stays even when empty: its counters are back at 0, so the next receive can fill
  // it whole without a trip to the pool.
  while (FChunks.size() > 1 && FChunks.front()->DataSize() == 0) {
    FChunks.front()->Free();
    FChunks.pop_front();
  }
}

TNetChunkGetState TChunkedBuffer::Input(uint32_t count) {
  // These bytes already lie in the caller's memory, so only the count moves; no chunk and no FSize
  // changes.
  if (FCurrentFilter == TBufferFilter::cfBuffer) {
    FBufferContext.Completed += static_cast<int32_t>(count);
    return CheckBuffer();
  }
  if (count > 0) {
    if (FChunks.empty()) RaiseError("Chunk Add OverFlow Buf Size");
    FChunks.back()->Add(count);
  }
  switch (FCurrentFilter) {
    case TBufferFilter::cfLine:
      return CheckLine();
    case TBufferFilter::cfStream:
      return StepStream();
    default:
      return TNetChunkGetState::ncgsAvailable;
  }
}

// ---- line filter ----

TNetChunkGetState TChunkedBuffer::GetLine(TNetLinePrepared OnPrepared, int32_t MaxLength, bool WithEof) {
  BeginFilter(TBufferFilter::cfLine);
  FLineContext = TLineContext{std::move(OnPrepared), MaxLength, WithEof, 0, false};
  FFilterFirestCheck = true;
  return CheckLine();
}

TNetChunkGetState TChunkedBuffer::CheckLine() {
  auto& L = FLineContext;
  FFilterFirestCheck = false;
  bool found = false;
  // Bytes checked by an earlier call are skipped, not scanned again. CheckedLen and LastWasCR
  // outlive the call, so a CR LF split between two receives or two chunks is still found.
  int64_t skip = L.CheckedLen;
  for (TChunck* c : FChunks) {
    int64_t ds = c->DataSize();
    if (skip >= ds) {
      skip -= ds;
      continue;
    }
    const uint8_t* p = c->Data() + skip;
    const uint8_t* e = c->Data() + ds;
    skip = 0;
    for (; p < e; ++p) {
      ++L.CheckedLen;
      // A line of exactly MaxLength bytes with its CR LF passes. One byte more ends the filter
      // without a callback and leaves the bytes buffered.
      if (L.CheckedLen > L.MaxLength) {
        FCurrentFilter = TBufferFilter::cfNone;
        return TNetChunkGetState::ncgsFailed;
      }
      if (*p == '\n' && L.LastWasCR) {
        found = true;
        break;
      }
      L.LastWasCR = *p == '\r';
    }
    if (found) break;
  }
  if (!found) return TNetChunkGetState::ncgsPending;

  // CheckedLen now includes the CR LF: "AB" and its line end give 4 bytes taken, of which 2 remain
  // unless WithEof.
  std::string line(static_cast<size_t>(L.CheckedLen), '\0');
  Take(reinterpret_cast<uint8_t*>(line.data()), line.size());
  if (!L.WithEof) line.resize(line.size() - 2);
  FCurrentFilter = TBufferFilter::cfNone;
  // Moved out first, since a callback that starts another line filter overwrites FLineContext
  // while it is still running.
  auto notify = std::move(L.Notify);
  if (notify) notify(line);
  return TNetChunkGetState::ncgsAvailable;
}

// ---- stream filter ----

TNetChunkGetState TChunkedBuffer::GetStream(TNetStreamPrepared OnPrepared, TSharedMemory* stream, int64_t count, int32_t AnyMax) {
  BeginFilter(TBufferFilter::cfStream);
  FStreamContext = TStreamContext{std::move(OnPrepared), stream, count, AnyMax, 0};
  return StepStream();
}

TNetChunkGetState TChunkedBuffer::StepStream() {
  auto& S = FStreamContext;
  // With count 5000 and 4096 done, 904 are wanted. With count 0, AnyMax caps this step, and
  // without it everything buffered goes.
  int64_t want = S.count > 0 ? S.count - S.Completed : (S.AnyMax > 0 ? S.AnyMax : INT64_MAX);
  for (TChunck* c : FChunks) {
    if (want <= 0) break;
    uint32_t k = static_cast<uint32_t>(std::min<int64_t>(c->DataSize(), want));
    if (k == 0) continue;
    if (S.stream && S.stream->Write(c->Data(), k) != k) RaiseError("StreamWriteError!");
    c->Extract(k);
    S.Completed += k;
    want -= k;
  }
  FreeEmptyChunks();
  // A fixed count must be reached exactly; with count 0 the first byte is enough.
  bool done = S.count > 0 ? S.Completed == S.count : S.Completed > 0;
  if (!done) return TNetChunkGetState::ncgsPending;
  FCurrentFilter = TBufferFilter::cfNone;
  auto notify = std::move(S.Notify);
  if (notify) notify(S.stream);
  return TNetChunkGetState::ncgsAvailable;
}

// ---- buffer filter ----

TNetChunkGetState TChunkedBuffer::GetBuffer(TNetBufferPrepared OnPrepared, void* Buffer, int32_t count, int32_t AnyMax,
                                            TSharedMemory* SharedStream, TNetStreamPrepared OnStream) {
  BeginFilter(TBufferFilter::cfBuffer);
  auto& B = FBufferContext;
  B = TBufferContext{std::move(OnPrepared),
                     static_cast<uint8_t*>(Buffer),
                     std::max(count, 0),
                     AnyMax,
                     count > 0 ? count : std::max(AnyMax, 0),
                     0,
                     SharedStream,
                     std::move(OnStream)};
  // Buffered bytes go first to keep the stream's order. With count 100 and 30 buffered, Completed
  // is 30 and the next receive writes the other 70 at Buffer + 30.
  B.Completed = static_cast<int32_t>(Take(B.Buffer, static_cast<size_t>(B.BufferMax)));
  return CheckBuffer();
}

uint8_t* TChunkedBuffer::BufferFilter_Buffer() const { return FBufferContext.Buffer + FBufferContext.Completed; }

// The most the next receive may write; more would run past the caller's memory.
uint32_t TChunkedBuffer::BufferFilter_BufferSize() const {
  return static_cast<uint32_t>(FBufferContext.BufferMax - FBufferContext.Completed);
}

TNetChunkGetState TChunkedBuffer::CheckBuffer() {
  auto& B = FBufferContext;
  // Nothing to wait for: a 0-byte read completes at once instead of issuing an empty receive.
  bool done = B.BufferMax == 0 || (B.Completed > 0 && (B.AnyMax > 0 || B.Completed == B.count));
  if (!done) return TNetChunkGetState::ncgsPending;
  // Cleared before either callback, or a read started inside it would raise in BeginFilter.
  FCurrentFilter = TBufferFilter::cfNone;
  if (B.SharedStream) {
    auto notify = std::move(B.StreamNotify);
    if (notify) notify(B.SharedStream);
  } else {
    auto notify = std::move(B.Notify);
    if (notify) notify(B.Buffer, B.Completed);
  }
  return TNetChunkGetState::ncgsAvailable;
}
