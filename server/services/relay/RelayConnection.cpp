#include "relay/RelayConnection.h"

#include "sys/SharedBuffer.h"

TRelayConnction::TRelayConnction(TSvrCompletionPortEngine& AEventEngine, int ASocket, const std::string& Context)
    : TSvrNetIoHandler(AEventEngine, ASocket, Context), FSharedBuffer(TSharedBuffer::GetSharedBuffer(kBufferSize)) {}

TRelayConnction::~TRelayConnction() { TSharedBuffer::FreeSharedBuffer(FSharedBuffer); }
