#pragma once
// udt_transfer: one stream over UDT through TNetIOHandler, from the runtime's UDT engine to a
// second engine, direct or through the test relay; hashes what went and what came.
#include <cstdint>
#include <string>

#include "UDTTestRelay.h"

class TNetWorkEngine;

struct TUDTTransferOptions {
  int64_t Bytes = 1 << 20;
  bool ThroughRelay = false;
  TUDTRelayFaults Faults;
  int TimeoutMs = 120000;
};

struct TUDTTransferResult {
  bool Completed = false;         // every byte arrived and the end was seen
  std::string SentSha256;         // hex
  std::string ReceivedSha256;     // hex
  int64_t Received = 0;           // bytes
  bool EndAfterLastByte = false;  // the end came only after the last byte
  double Seconds = 0;             // connect to last byte
  double FirstByteMs = 0;         // connect to first byte
  double CloseToDropMs = -1;      // the sender's close to its connection's drop
  uint64_t DataSent = 0;          // data datagrams, resends included
  uint64_t TimerResends = 0;
  uint64_t FastResends = 0;
  uint64_t SpuriousResends = 0;  // datagrams that arrived twice, relay duplicates aside
  double RTO = 0;
};

/// Net's UDT engine must be running.
TUDTTransferResult RunUDTTransfer(TNetWorkEngine& Net, const TUDTTransferOptions& Options);
