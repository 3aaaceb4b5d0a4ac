/*
 * Wraps a router device whose incoming messages are all stored in Box and, when they parse as text
 * packets, are first shown to an optional handler. The constructor sets name, groups and callback
 * before it runs the link. Received parses the stored messages again on each call, so it needs no
 * state of its own.
 */
#include "TestDevice.h"

#include "TestEnvironment.h"
#include "WaitFor.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

TTestDevice::TTestDevice(int RouterPort, const std::string& Name, TTextHandler OnText, TSvrCompletionPortEngine* Engine)
    : TTestDevice(RouterPort, Name, TStringArray{}, Engine, std::move(OnText)) {}

TTestDevice::TTestDevice(int RouterPort, const std::string& Name, const TStringArray& Groups, TSvrCompletionPortEngine* Engine,
                         TTextHandler OnText)
    : FOnText(std::move(OnText)) {
  Device = std::make_unique<TIMRouterDevice>(Engine ? *Engine : TestEngine());
  Device->SetRouterHost("127.0.0.1");
  Device->SetRouterPort(RouterPort);
  Device->SetDeviceName(Name);
  Device->SetContext("test-" + Name);
  for (const auto& g : Groups) Device->AddToGroup(g);
  Device->OnPacket = [this](int32_t SysFlag, const std::string& From, const TStringArray& ToBodys, const TStringArray& ToGroups,
                            TSharedMemory* Content, int32_t ContentType) {
    TGotMessage m{SysFlag, From, ToBodys, ToGroups, Content ? Content->ToString() : std::string(), ContentType};
    if (FOnText) {
      // Content that does not parse gives a null packet: the handler is skipped, but the message
      // is still kept.
      auto p = TRef<TIMPacket>::Adopt(StringToPacket(m.Content));
      if (p) {
        p->SetFrom(From);
        FOnText(*this, p.get());
      }
    }
    // Stored after the handler has returned, so a test that finds the message in Box knows its
    // handler is done.
    Box.Keep(std::move(m));
  };
  Device->Run();
}

bool TTestDevice::WaitReady(int Ms) {
  return WaitFor([&] { return Device->IsReady(); }, Ms);
}

bool TTestDevice::Send(const std::string& Content, const TStringArray& Bodys, const TStringArray& Groups, int32_t Flag) {
  TRef<TSharedMemory> m = TRef<TSharedMemory>::Adopt(NewSharedMemory(Content));
  return Device->SendMessage(m.get(), Bodys, Groups, Flag, 0);
}

bool TTestDevice::SendPacket(const std::string& Body, const std::string& Cmd, const TJson& Heads) {
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  p->SetCmd(Cmd);
  p->SetHeads(Heads);
  return Device->SendPacket(p.get(), Body);
}

std::vector<TJson> TTestDevice::Received(const std::string& Cmd) {
  std::vector<TJson> out;
  // Got returns a copy, so parsing happens outside the box's lock and new arrivals do not disturb
  // the loop.
  for (const auto& m : Box.Got()) {
    auto p = TRef<TIMPacket>::Adopt(StringToPacket(m.Content));
    // A matching packet without heads adds an empty TJson, so the result's size is still the
    // number of packets.
    if (p && p->Cmd() == Cmd) out.push_back(p->HeadsObject() ? *p->HeadsObject() : TJson());
  }
  return out;
}
