#pragma once
// What the maps ask of a connection. The defaults call the connection's own members;
// a connection type spelled differently specialises TMapIOTraits. What a read hands out
// is a TRef, so the connection type has AddRef and Release of its own.
#include <string>

class TSvrNetIoHandler;

template <class TIO>
struct TMapIOTraits {
  static std::string Guid(TIO* IO) { return IO->Guid(); }
  static void Close(TIO* IO) { IO->Close(); }
  static bool IsClosed(TIO* IO) { return IO->IsClosed(); }
  static void AddRef(TIO* IO) { IO->AddRef(); }
  static void Release(TIO* IO) { IO->Release(); }
};
