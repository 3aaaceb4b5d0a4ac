/*
 * Declares plain value records and, for each, a write and read pair that moves it through a shared
 * memory stream. The records own their strings and arrays and hold no link to the stream, so they
 * outlive it. Each pair shares one field order, which for these structs is also the order of
 * declaration; a new field needs the same place in both functions. Writers take the record or
 * value first and the stream second, readers the reverse. The defaulted comparisons cover every
 * member, so a new field joins them by itself.
 */
#pragma once
// Records of the router and presence handshakes and of router traffic, in the field
// encoding of NetParser.h. Writers append at the stream's position; readers read from it.
#include <cstdint>
#include <string>
#include <vector>

#include "base/TimeUtilsEx.h"
#include "sys/SharedMemory.h"
#include "sys/StringObject.h"

struct TCMDS2SKeyQuery {
  std::string Key;

  bool operator==(const TCMDS2SKeyQuery&) const = default;
};

// Carries only strings, so a reader leaves a field it finds no bytes for as empty text.
struct TCMDS2SKeyQueryReply {
  std::string KeyTicket;
  std::string ClientType;
  std::string ClientName;
  std::string Groups;

  bool operator==(const TCMDS2SKeyQueryReply&) const = default;
};

struct TCMDS2SLoginResult {
  bool ret = false;
  std::string ClientName;
  // Travels as the 8 bytes of a double, so a written and reread value compares equal bit for bit,
  // barring NaN.
  TDateTime ServerTime = 0;

  bool operator==(const TCMDS2SLoginResult&) const = default;
};

// The two target lists are independent, and either may be empty; an empty one still writes its
// count of 0.
struct TCMDRouterMessage {
  int32_t SysFlag = 0;
  std::string From;
  int32_t MessageType = 0;
  TStringArray ToBodys;
  TStringArray ToGroups;

  bool operator==(const TCMDRouterMessage&) const = default;
};

struct TCMDBodyForceOffLine {
  std::string Name;
  std::string ForceLoginBodyIP;

  bool operator==(const TCMDBodyForceOffLine&) const = default;
};

struct TCMDBodyRegister {
  std::string Name;
  std::string Guid;
  std::string IP;
  std::string version;

  bool operator==(const TCMDBodyRegister&) const = default;
};

// Repeats the four fields of TCMDBodyRegister, then adds time, wait and ok.
struct TCMDBodyRegisterReply {
  std::string Name;
  std::string Guid;
  std::string IP;
  std::string version;
  TDateTime time = 0;
  int32_t wait = 0;
  // Starts as false, which is also what a truncated stream yields.
  bool ok = false;

  bool operator==(const TCMDBodyRegisterReply&) const = default;
};

struct TCMDGroupRegister {
  std::string GroupName;

  bool operator==(const TCMDGroupRegister&) const = default;
};

// Used as an element of TRouterInfoArray; Time comes second on the wire, between the name and the
// IP.
struct TRouterInfo {
  std::string Name;
  TDateTime Time = 0;
  std::string IP;
  std::string version;

  bool operator==(const TRouterInfo&) const = default;
};

using TRouterInfoArray = std::vector<TRouterInfo>;

// Bodys holds full entries while Groups holds bare names; they are written in that order.
struct TCMDRouterInit {
  TRouterInfoArray Bodys;
  TStringArray Groups;

  bool operator==(const TCMDRouterInit&) const = default;
};

// Readers overwrite the fields of Rec, so a record can be reused between calls.
void WriteCMDS2SKeyQuery(const std::string& Key, TSharedMemory& Stream);
void ReadCMDS2SKeyQuery(TSharedMemory& Stream, TCMDS2SKeyQuery& Rec);
void WriteCMDS2SKeyQueryReply(const TCMDS2SKeyQueryReply& Rec, TSharedMemory& Stream);
void ReadCMDS2SKeyQueryReply(TSharedMemory& Stream, TCMDS2SKeyQueryReply& Rec);
void WriteCMDS2SLoginResult(const TCMDS2SLoginResult& Rec, TSharedMemory& Stream);
void ReadCMDS2SLoginResult(TSharedMemory& Stream, TCMDS2SLoginResult& Rec);
void WriteCMDRouterMessage(const TCMDRouterMessage& Rec, TSharedMemory& Stream);
void ReadCMDRouterMessage(TSharedMemory& Stream, TCMDRouterMessage& Rec);
void WriteCMDBodyForceOffLine(const TCMDBodyForceOffLine& Rec, TSharedMemory& Stream);
void ReadCMDBodyForceOffLine(TSharedMemory& Stream, TCMDBodyForceOffLine& Rec);
void WriteCMDBodyRegister(const TCMDBodyRegister& Rec, TSharedMemory& Stream);
void ReadCMDBodyRegister(TSharedMemory& Stream, TCMDBodyRegister& Rec);
void WriteCMDBodyRegisterReply(const TCMDBodyRegisterReply& Rec, TSharedMemory& Stream);
void ReadCMDBodyRegisterReply(TSharedMemory& Stream, TCMDBodyRegisterReply& Rec);
void WriteCMDGroupRegister(const std::string& GroupName, TSharedMemory& Stream);
void ReadCMDGroupRegister(TSharedMemory& Stream, TCMDGroupRegister& Rec);
void WriteRouterInfo(const TRouterInfo& Rec, TSharedMemory& Stream);
void ReadRouterInfo(TSharedMemory& Stream, TRouterInfo& Rec);
void WriteRouterInfoArray(const TRouterInfoArray& Rec, TSharedMemory& Stream);
/// Clears Rec, then reads at most the entries the stream still holds.
void ReadRouterInfoArray(TSharedMemory& Stream, TRouterInfoArray& Rec);
// Built from the router info array functions above plus the string array encoding.
void WriteCMDRouterInit(const TCMDRouterInit& Rec, TSharedMemory& Stream);
void ReadCMDRouterInit(TSharedMemory& Stream, TCMDRouterInit& Rec);
