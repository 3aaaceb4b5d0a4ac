/*
 * Turns each router and handshake record into bytes and back by calling the NetParser field
 * functions one after another. Nothing on the wire names or tags a field, so the order of calls in
 * a writer is the format, and its reader must repeat that order and those types exactly. Nested
 * data is built the same way: the init record holds an array of router infos, and each info writes
 * its own fields. Readers report no errors; fields missing at the end of the stream take default
 * values.
 */
#include "records/IMRouterProtocol.h"

#include "records/NetParser.h"

// Takes the bare key instead of a record; the bytes are the ones ReadCMDS2SKeyQuery expects.
void WriteCMDS2SKeyQuery(const std::string& Key, TSharedMemory& Stream) { WriteStreamString(Stream, Key); }

void ReadCMDS2SKeyQuery(TSharedMemory& Stream, TCMDS2SKeyQuery& Rec) { Rec.Key = ReadStreamString(Stream); }

// Four strings, each with its own 4-byte count, so a reply of empty fields still takes 16 bytes.
void WriteCMDS2SKeyQueryReply(const TCMDS2SKeyQueryReply& Rec, TSharedMemory& Stream) {
  WriteStreamString(Stream, Rec.KeyTicket);
  WriteStreamString(Stream, Rec.ClientType);
  WriteStreamString(Stream, Rec.ClientName);
  WriteStreamString(Stream, Rec.Groups);
}

void ReadCMDS2SKeyQueryReply(TSharedMemory& Stream, TCMDS2SKeyQueryReply& Rec) {
  Rec.KeyTicket = ReadStreamString(Stream);
  Rec.ClientType = ReadStreamString(Stream);
  Rec.ClientName = ReadStreamString(Stream);
  Rec.Groups = ReadStreamString(Stream);
}

// The flag takes 1 byte, the name 4 plus its length and the time 8: with the name "ab" the record
// is 1 + 4 + 2 + 8 = 15 bytes.
void WriteCMDS2SLoginResult(const TCMDS2SLoginResult& Rec, TSharedMemory& Stream) {
  WriteStreamBool(Stream, Rec.ret);
  WriteStreamString(Stream, Rec.ClientName);
  WriteStreamDouble(Stream, Rec.ServerTime);
}

void ReadCMDS2SLoginResult(TSharedMemory& Stream, TCMDS2SLoginResult& Rec) {
  // An empty stream reads as false, so a missing result does not count as a successful login.
  Rec.ret = ReadStreamBool(Stream);
  Rec.ClientName = ReadStreamString(Stream);
  Rec.ServerTime = ReadStreamDouble(Stream);
}

// Both integers take 4 bytes and each array starts with a 4-byte count, so a record with no sender
// and no targets is 20 bytes.
void WriteCMDRouterMessage(const TCMDRouterMessage& Rec, TSharedMemory& Stream) {
  WriteStreamInt(Stream, Rec.SysFlag);
  WriteStreamString(Stream, Rec.From);
  WriteStreamInt(Stream, Rec.MessageType);
  WriteStreamStringArray(Stream, Rec.ToBodys);
  WriteStreamStringArray(Stream, Rec.ToGroups);
}

void ReadCMDRouterMessage(TSharedMemory& Stream, TCMDRouterMessage& Rec) {
  Rec.SysFlag = ReadStreamInt(Stream);
  Rec.From = ReadStreamString(Stream);
  Rec.MessageType = ReadStreamInt(Stream);
  // The array reader clears its target first, so a reused Rec keeps no targets from an earlier
  // message.
  ReadStreamStringArray(Stream, Rec.ToBodys);
  ReadStreamStringArray(Stream, Rec.ToGroups);
}

void WriteCMDBodyForceOffLine(const TCMDBodyForceOffLine& Rec, TSharedMemory& Stream) {
  WriteStreamString(Stream, Rec.Name);
  WriteStreamString(Stream, Rec.ForceLoginBodyIP);
}

void ReadCMDBodyForceOffLine(TSharedMemory& Stream, TCMDBodyForceOffLine& Rec) {
  Rec.Name = ReadStreamString(Stream);
  Rec.ForceLoginBodyIP = ReadStreamString(Stream);
}

// These four strings, in this order, also open the register reply; the two layouts are written
// separately, so a change to one does not carry over to the other.
void WriteCMDBodyRegister(const TCMDBodyRegister& Rec, TSharedMemory& Stream) {
  WriteStreamString(Stream, Rec.Name);
  WriteStreamString(Stream, Rec.Guid);
  WriteStreamString(Stream, Rec.IP);
  WriteStreamString(Stream, Rec.version);
}

void ReadCMDBodyRegister(TSharedMemory& Stream, TCMDBodyRegister& Rec) {
  Rec.Name = ReadStreamString(Stream);
  Rec.Guid = ReadStreamString(Stream);
  Rec.IP = ReadStreamString(Stream);
  Rec.version = ReadStreamString(Stream);
}

void WriteCMDBodyRegisterReply(const TCMDBodyRegisterReply& Rec, TSharedMemory& Stream) {
  WriteStreamString(Stream, Rec.Name);
  WriteStreamString(Stream, Rec.Guid);
  WriteStreamString(Stream, Rec.IP);
  WriteStreamString(Stream, Rec.version);
  // The fixed-size fields follow the strings: 8 bytes of time, 4 of wait and 1 of ok.
  WriteStreamDouble(Stream, Rec.time);
  WriteStreamInt(Stream, Rec.wait);
  WriteStreamBool(Stream, Rec.ok);
}

void ReadCMDBodyRegisterReply(TSharedMemory& Stream, TCMDBodyRegisterReply& Rec) {
  Rec.Name = ReadStreamString(Stream);
  Rec.Guid = ReadStreamString(Stream);
  Rec.IP = ReadStreamString(Stream);
  Rec.version = ReadStreamString(Stream);
  Rec.time = ReadStreamDouble(Stream);
  Rec.wait = ReadStreamInt(Stream);
  // Being last, ok is the first field lost when a stream is cut short, and it then reads as false.
  Rec.ok = ReadStreamBool(Stream);
}

void WriteCMDGroupRegister(const std::string& GroupName, TSharedMemory& Stream) { WriteStreamString(Stream, GroupName); }

void ReadCMDGroupRegister(TSharedMemory& Stream, TCMDGroupRegister& Rec) { Rec.GroupName = ReadStreamString(Stream); }

// The smallest entry is 4 + 8 + 4 + 4 = 20 bytes, when all three strings are empty.
void WriteRouterInfo(const TRouterInfo& Rec, TSharedMemory& Stream) {
  WriteStreamString(Stream, Rec.Name);
  WriteStreamDouble(Stream, Rec.Time);
  WriteStreamString(Stream, Rec.IP);
  WriteStreamString(Stream, Rec.version);
}

void ReadRouterInfo(TSharedMemory& Stream, TRouterInfo& Rec) {
  Rec.Name = ReadStreamString(Stream);
  Rec.Time = ReadStreamDouble(Stream);
  Rec.IP = ReadStreamString(Stream);
  Rec.version = ReadStreamString(Stream);
}

void WriteRouterInfoArray(const TRouterInfoArray& Rec, TSharedMemory& Stream) {
  WriteStreamInt(Stream, static_cast<int32_t>(Rec.size()));
  for (const auto& info : Rec) WriteRouterInfo(info, Stream);
}

void ReadRouterInfoArray(TSharedMemory& Stream, TRouterInfoArray& Rec) {
  Rec.clear();
  // The count only limits the loop and reserves no memory; zero or a negative count gives no
  // entries. With a count of 1000 and bytes for two entries, two are read. An entry cut off
  // partway is still added, with defaults for its missing fields.
  int32_t count = ReadStreamInt(Stream);
  // An entry starts with its name's 4 count bytes; past the stream's end there is none.
  for (int32_t i = 0; i < count && Stream.Remaining() >= 4; ++i) {
    TRouterInfo info;
    ReadRouterInfo(Stream, info);
    Rec.push_back(std::move(info));
  }
}

// Groups has no marker of its own: the reader finds it only because the Bodys entries before it
// were consumed exactly.
void WriteCMDRouterInit(const TCMDRouterInit& Rec, TSharedMemory& Stream) {
  WriteRouterInfoArray(Rec.Bodys, Stream);
  WriteStreamStringArray(Stream, Rec.Groups);
}

void ReadCMDRouterInit(TSharedMemory& Stream, TCMDRouterInit& Rec) {
  ReadRouterInfoArray(Stream, Rec.Bodys);
  ReadStreamStringArray(Stream, Rec.Groups);
}
