/*
 * Puts one byte string through the field readers in a loop, then through each record type on a
 * fresh stream of its own. Arbitrary bytes need not have the form a writer produces, so the first
 * output is not compared with the input; from that output on, the form must stay stable. A broken
 * check aborts the process, which is how the fuzzer notices it.
 */
#include "RecordsFuzz.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "records/IMRouterProtocol.h"
#include "records/NetParser.h"
#include "sys/RefCounted.h"

namespace {

using TStream = TRef<TSharedMemory>;

TStream StreamOf(std::string_view bytes) { return TStream::Adopt(NewSharedMemory(bytes)); }

// Reads Rec from Bytes, writes it, reads that back and writes again: both writes must match.
template <class Rec, class ReadFn, class WriteFn>
void CheckRecord(std::string_view Bytes, ReadFn Read, WriteFn Write) {
  Rec first;
  TStream in = StreamOf(Bytes);
  Read(*in, first);
  // A reader may stop early on bad bytes, but must not leave the position behind the end.
  if (in->Position() > in->Size()) std::abort();
  TStream out1 = TStream::Adopt(new TSharedMemory());
  Write(first, *out1);
  out1->SetPosition(0);
  Rec second;
  Read(*out1, second);
  // Bytes left over mean that the writer put out something its own reader does not consume.
  if (out1->Remaining() != 0) std::abort();
  TStream out2 = TStream::Adopt(new TSharedMemory());
  Write(second, *out2);
  if (out1->View() != out2->View()) std::abort();
}

void ReadFields(std::string_view Bytes) {
  TStream s = StreamOf(Bytes);
  // Each reader either consumes or stops; a bounded number of passes ends the walk.
  while (s->Remaining() > 0) {
    // Progress is measured over the whole pass of six readers. If none of them moved, the next
    // pass would do the same forever, so the walk ends.
    int64_t before = s->Position();
    ReadStreamString(*s);
    ReadStreamInt(*s);
    ReadStreamDouble(*s);
    TStringArray a;
    ReadStreamStringArray(*s, a);
    ReadStreamShortString(*s);
    ReadStreamBool(*s);
    if (s->Position() == before || s->Position() > s->Size()) break;
  }
}

}  // namespace

void ReadAllRecordsForFuzz(const uint8_t* Data, size_t Size) {
  std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
  ReadFields(bytes);

  // This writer takes the bare key instead of the record, so a lambda gives it the shape
  // CheckRecord calls; the group register below needs the same.
  CheckRecord<TCMDS2SKeyQuery>(bytes, ReadCMDS2SKeyQuery,
                               [](const TCMDS2SKeyQuery& r, TSharedMemory& s) { WriteCMDS2SKeyQuery(r.Key, s); });
  CheckRecord<TCMDS2SKeyQueryReply>(bytes, ReadCMDS2SKeyQueryReply, WriteCMDS2SKeyQueryReply);
  CheckRecord<TCMDS2SLoginResult>(bytes, ReadCMDS2SLoginResult, WriteCMDS2SLoginResult);
  CheckRecord<TCMDRouterMessage>(bytes, ReadCMDRouterMessage, WriteCMDRouterMessage);
  CheckRecord<TCMDBodyForceOffLine>(bytes, ReadCMDBodyForceOffLine, WriteCMDBodyForceOffLine);
  CheckRecord<TCMDBodyRegister>(bytes, ReadCMDBodyRegister, WriteCMDBodyRegister);
  CheckRecord<TCMDBodyRegisterReply>(bytes, ReadCMDBodyRegisterReply, WriteCMDBodyRegisterReply);
  CheckRecord<TCMDGroupRegister>(bytes, ReadCMDGroupRegister,
                                 [](const TCMDGroupRegister& r, TSharedMemory& s) { WriteCMDGroupRegister(r.GroupName, s); });
  CheckRecord<TRouterInfo>(bytes, ReadRouterInfo, WriteRouterInfo);
  CheckRecord<TRouterInfoArray>(bytes, ReadRouterInfoArray, WriteRouterInfoArray);
  CheckRecord<TCMDRouterInit>(bytes, ReadCMDRouterInit, WriteCMDRouterInit);
}
