/*
 * Parses packets already whole in memory. StreamToPacket takes both lines and the content through
 * a TStreamReader, builds a packet only when they agree, and puts the stream's position back
 * either way.
 */
#include "packet/PacketText.h"

#include "packet/IMPacket.h"
#include "packet/StreamReader.h"
#include "sys/SharedMemory.h"

bool ParseCommandLine(std::string_view line, std::string& cmd, int32_t& length) {
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos || sp == 0) return false;
  std::string_view digits = line.substr(sp + 1);
  // Ten digits cannot overflow the 64-bit sum; the later check then accepts 2147483647 and refuses
  // 2147483648.
  if (digits.empty() || digits.size() > 10) return false;
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > INT32_MAX) return false;
  cmd.assign(line.substr(0, sp));
  length = static_cast<int32_t>(v);
  return true;
}

TIMPacket* StreamToPacket(TSharedMemory& Stream) {
  int64_t saved = Stream.Position();
  Stream.SetPosition(0);
  TStreamReader r;
  r.BeginStreamRead(&Stream);
  TIMPacket* result = nullptr;
  std::string cmd;
  int32_t length = 0;
  if (ParseCommandLine(r.ReadAnsiLine(), cmd, length)) {
    std::string heads = r.ReadAnsiLine();
    // A missing heads line also reads as empty. The rest must match the length exactly, so
    // trailing bytes refuse the packet too.
    if (!heads.empty() && r.GetUnReadDataLength() == length) {
      auto* p = new TIMPacket(true);
      p->SetHeadsText(heads);
      if (p->HeadsIsValid()) {
        p->SetCmd(std::move(cmd));
        p->SetContentlength(length);
        r.ReadStream(*p->Content(), length);
        p->Content()->SetPosition(0);
        result = p;
      } else {
        p->Release();
      }
    }
  }
  r.EndStreamRead();
  Stream.SetPosition(saved);
  return result;
}

TIMPacket* StringToPacket(std::string_view Text) {
  TSharedMemory* m = NewSharedMemory(Text);
  TIMPacket* p = StreamToPacket(*m);
  m->Release();
  return p;
}
