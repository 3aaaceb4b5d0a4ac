#pragma once
// TChunkedBuffer: received bytes in pooled chunks, handed out by one active filter:
// a line (up to CR LF), a number of bytes into a stream, or into caller memory.
// Used only on its connection's engine worker.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class TChunck;
class TChunkPool;
class TSharedMemory;

enum class TNetChunkGetState { ncgsPending, ncgsAvailable, ncgsFailed };
enum class TBufferFilter { cfNone, cfLine, cfStream, cfBuffer };

using TNetLinePrepared = std::function<void(const std::string& Line)>;
using TNetStreamPrepared = std::function<void(TSharedMemory* stream)>;
using TNetBufferPrepared = std::function<void(void* Buffer, int32_t count)>;

class TChunkedBuffer {
 public:
  /// Chunks come from Pool, or from the process's ChunkPool() when nil.
  explicit TChunkedBuffer(TChunkPool* Pool = nullptr);
  TChunkedBuffer(const TChunkedBuffer&) = delete;
  TChunkedBuffer& operator=(const TChunkedBuffer&) = delete;
  ~TChunkedBuffer();

  /// The chunk the next receive goes into: the last one with >= 512 free bytes, else a new one.
  TChunck* GetChunk();

  /// A line of at most MaxLength bytes including CR LF; without CR LF unless WithEof.
  TNetChunkGetState GetLine(TNetLinePrepared OnPrepared, int32_t MaxLength, bool WithEof);
  /// count bytes (0: whatever is buffered, at most AnyMax when > 0) written to stream.
  TNetChunkGetState GetStream(TNetStreamPrepared OnPrepared, TSharedMemory* stream, int64_t count, int32_t AnyMax);
  /// count bytes (0: 1 to AnyMax) into Buffer; StreamNotify(SharedStream) instead when a stream is given.
  TNetChunkGetState GetBuffer(TNetBufferPrepared OnPrepared, void* Buffer, int32_t count, int32_t AnyMax,
                              TSharedMemory* SharedStream = nullptr, TNetStreamPrepared OnStream = {});
  /// count bytes were received into the last chunk, or into the buffer filter's memory.
  TNetChunkGetState Input(uint32_t count);

  bool IsBufferFilter() const { return FCurrentFilter == TBufferFilter::cfBuffer; }
  uint8_t* BufferFilter_Buffer() const;
  uint32_t BufferFilter_BufferSize() const;
  TBufferFilter CurrentFilter() const { return FCurrentFilter; }
  int64_t Size() const { return FSize; }
  size_t ChunkCount() const { return FChunks.size(); }

  /// Chunk counters call this as bytes come and go.
  void AdjustSize(int64_t delta) { FSize += delta; }

 private:
  struct TLineContext {
    TNetLinePrepared Notify;
    int32_t MaxLength = 0;
    bool WithEof = false;
    int64_t CheckedLen = 0;
    bool LastWasCR = false;
  };
  struct TStreamContext {
    TNetStreamPrepared Notify;
    TSharedMemory* stream = nullptr;
    int64_t count = 0;
    int32_t AnyMax = 0;
    int64_t Completed = 0;
  };
  struct TBufferContext {
    TNetBufferPrepared Notify;
    uint8_t* Buffer = nullptr;
    int32_t count = 0;
    int32_t AnyMax = 0;
    int32_t BufferMax = 0;
    int32_t Completed = 0;
    TSharedMemory* SharedStream = nullptr;
    TNetStreamPrepared StreamNotify;
  };

  void BeginFilter(TBufferFilter f);
  TNetChunkGetState CheckLine();
  TNetChunkGetState StepStream();
  TNetChunkGetState CheckBuffer();
  /// Copies up to n buffered bytes to dst (nil: discards them); frees emptied chunks but the last.
  size_t Take(uint8_t* dst, size_t n);
  void FreeEmptyChunks();

  TChunkPool& FPool;
  bool FFilterFirestCheck = false;
  int64_t FSize = 0;
  std::deque<TChunck*> FChunks;
  TLineContext FLineContext;
  TStreamContext FStreamContext;
  TBufferContext FBufferContext;
  TBufferFilter FCurrentFilter = TBufferFilter::cfNone;
};
