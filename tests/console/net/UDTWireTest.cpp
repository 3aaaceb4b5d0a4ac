// The UDT engine and connection on the wire: a fake peer captures and injects datagrams, the
// clock is the test's and the timer is stepped by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <numeric>

#include "UDTWireHarness.h"

using namespace corlane;

namespace {

constexpr uint32_t kPeerHandle = 0x0A0B0C0D;
// The peer's first data byte has sequence kPeerISN + 1, so 100 bytes sent there make 500101 the
// next one expected.
constexpr uint32_t kPeerISN = 500000;
// The window a connection announces while it holds no unread data: 65525. With 100 bytes unread it
// announces 65425.
constexpr uint16_t kFullWnd = 0xFFF6 - 1;

// ---- engine ----

TEST(UDTEngine, RunBindsAChosenPortOnce) {
  // The harness has already run the engine, so the first Run here is a second one and is refused.
  // After CloseRawSocket the engine can bind again.
  TUDTHarness h;
  EXPECT_NE(h.Port(), 0);
  EXPECT_FALSE(h.Engine->Run(0));
  h.Engine->CloseRawSocket();
  EXPECT_TRUE(h.Engine->Run(0));
  EXPECT_NE(h.Port(), 0);
}

// Datagrams that are not protocol go to OnUdpData whatever their length, while malformed or
// unmatched protocol datagrams are counted as dropped and get no answer.
TEST(UDTEngine, RawDataAndDroppedDatagrams) {
  TUDTHarness h;
  TFakePeer peer;
  // The handler runs on an engine thread, so what it records is read under this lock.
  std::mutex lock;
  std::vector<std::pair<TBytes, std::string>> raw;
  uint16_t rawPort = 0;
  h.Engine->OnUdpData = [&](void*, const uint8_t* d, int32_t n, const std::string& from, uint16_t port) {
    std::lock_guard g(lock);
    raw.emplace_back(TBytes(d, d + n), from);
    rawPort = port;
  };
  TBytes seventeen(17, 0x11);
  seventeen[0] = seventeen[1] = 0xFF;
  h.Inject(peer, seventeen);
  h.Inject(peer, {1, 2, 3});
  {
    std::lock_guard g(lock);
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].first, seventeen);
    EXPECT_EQ(raw[0].second, "127.0.0.1");
    EXPECT_EQ(rawPort, peer.Port());
  }
  // Protocol datagrams that match nothing, a bad tag, a short head and an unknown type: dropped.
  struct Case {
    TBytes d;
  };
  TBytes shortData = MakeDatagram(udtData, 1, 2);
  // One byte short of the two heads, which take 32 bytes: a full datagram is 1023 bytes for 991 of
  // payload.
  shortData.resize(31);
  const Case dropped[] = {{MakeDatagram(udtData, 1, 2, {}, {9})},
                          {MakeDatagram(udtAck, 1, 2, {}, {}, 3)},
                          {shortData},
                          {MakeDatagram(0, 1, 2)},
                          {MakeDatagram(8, 1, 2)},
                          {MakeDatagram(udtConnectReply, 1, 2)}};
  // The count is compared as a difference, so it covers just the datagrams injected below. Inject
  // waits for each to be handled, which makes the final count complete.
  const uint64_t before = h.Engine->Stats().Dropped;
  for (const Case& c : dropped) h.Inject(peer, c.d);
  EXPECT_EQ(h.Engine->Stats().Dropped - before, std::size(dropped));
  EXPECT_TRUE(peer.Drain().empty());
  std::lock_guard g(lock);
  EXPECT_EQ(raw.size(), 2u);
}

TEST(UDTEngine, ForwardsTagOneOnlyWhenRelaying) {
  TFakePeer sender, target;
  // For a forwarded datagram, DSAddress and DSPort name the target on the way in. The relay
  // replaces them with the sender's own address, so the target knows where the datagram came from.
  const TBytes d = MakeDatagram(udtData, 5, 6, {1, 2, 3, 4}, Pattern(40), udtTagForward, LoopbackIP(), target.Port());
  {
    TUDTHarness off;
    off.Inject(sender, d);
    off.Inject(sender, d);
    EXPECT_EQ(off.Engine->Stats().Dropped, 2u);
    EXPECT_FALSE(target.Recv(0));
  }
  TUDTHarness on(1000000, true);
  on.Inject(sender, d);
  auto got = target.Recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->h.tag, udtTagForwarded);
  EXPECT_EQ(got->h.DSAddress, LoopbackIP());
  EXPECT_EQ(got->h.DSPort, sender.Port());
  // The relay may alter the first 10 bytes alone; handles, stream head and payload must pass
  // through untouched.
  EXPECT_EQ(TBytes(got->bytes.begin() + 10, got->bytes.end()), TBytes(d.begin() + 10, d.end()));
  EXPECT_EQ(on.Engine->Stats().Relayed, 1u);
  // Forwarding creates no connection in the relaying engine.
  EXPECT_EQ(on.Engine->SocketCount(), 0u);
}

// ---- handshake ----

TEST(UDTHandshake, AcceptingSideRepliesResendsAndEstablishes) {
  TUDTHarness h;
  TFakePeer peer;
  const uint32_t t0 = h.Now();
  // The head's four values are ACKSequence, Sequence, Tick and Wnd. A request has no destination
  // handle yet, so its first value carries the ID of the engine it wants instead of an
  // acknowledgement.
  h.Inject(peer, MakeDatagram(udtConnectRequest, kPeerHandle, 0, {h.Engine->UDTEngineID(), kPeerISN, 42, 30000}));
  auto reply = peer.Recv();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes.size(), kUdtHeadsSize);
  EXPECT_EQ(reply->h.cmd, udtConnectReply);
  EXPECT_EQ(reply->h.tag, udtTagDirect);
  EXPECT_EQ(reply->h.DSAddress, 0u);
  EXPECT_EQ(reply->h.DSPort, 0);
  EXPECT_EQ(reply->h.DestHandle, kPeerHandle);
  EXPECT_NE(reply->h.SrcHandle, 0u);
  const TNetUDTHead expected{t0, t0, t0, kFullWnd};  // ISN: the clock at creation
  EXPECT_EQ(reply->t, expected);

  // A repeated request gets a new reply from the same connection.
  h.Advance(10);
  h.Inject(peer, MakeDatagram(udtConnectRequest, kPeerHandle, 0, {h.Engine->UDTEngineID(), kPeerISN, 43, 30000}));
  auto again = peer.Recv();
  ASSERT_TRUE(again);
  // The same source handle and a socket count of 1 show that the repeat found the existing
  // connection instead of making a second.
  EXPECT_EQ(again->h.SrcHandle, reply->h.SrcHandle);
  EXPECT_EQ(h.Engine->SocketCount(), 1u);

  // The reply is resent every 500 ms while the last acknowledgement is missing.
  h.Advance(499);
  // The 500 ms run from the latest reply, sent at t0 + 10: nothing goes out at t0 + 509, and the
  // resend comes at t0 + 510.
  h.Engine->TimerStep();
  EXPECT_FALSE(peer.Recv(0));
  h.Advance(1);
  h.Engine->TimerStep();
  auto resent = peer.Recv(0);
  ASSERT_TRUE(resent);
  EXPECT_EQ(resent->h.cmd, udtConnectReply);
  // The clock has moved on by 510 ms, but the initial sequence stays what it was at creation; a
  // new one would contradict the replies already sent.
  EXPECT_EQ(resent->t.Sequence, t0);

  // The owner hears of the connection only once the handshake's last acknowledgement is in. That
  // datagram's window, 20000, becomes the send window.
  EXPECT_EQ(h.AcceptedCount(), 0u);
  h.Inject(peer, MakeDatagram(udtAck, kPeerHandle, reply->h.SrcHandle, {kPeerISN, t0, resent->t.ACKSequence, 20000}));
  auto accepted = h.TakeAccepted();
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_TRUE(accepted[0]->Established());
  EXPECT_TRUE(accepted[0]->IsAcceptSocket());
  EXPECT_EQ(accepted[0]->SndWnd(), 20000);
  EXPECT_EQ(h.Engine->EstablishedCount(), 1u);

  // Data and a window probe are answered with an acknowledgement and a window update.
  h.Inject(peer, MakeDatagram(udtData, kPeerHandle, reply->h.SrcHandle, {t0, kPeerISN + 1, 77, 20000}, Pattern(100)));
  auto ack = peer.Recv();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->h.cmd, udtAck);
  // An acknowledgement names the start of the last datagram in order, not the next byte expected:
  // 100 bytes at kPeerISN + 1 are confirmed as kPeerISN + 1. Tick 77 is echoed so the peer can
  // time the round trip on its own clock.
  EXPECT_EQ(ack->t, (TNetUDTHead{kPeerISN + 1, kPeerISN + 1, 77, static_cast<uint16_t>(kFullWnd - 100)}));
  h.Inject(peer, MakeDatagram(udtWindowProbe, kPeerHandle, reply->h.SrcHandle));
  auto update = peer.Recv();
  ASSERT_TRUE(update);
  EXPECT_EQ(update->h.cmd, udtWindowUpdate);
  // An update announces the same 65425, since nobody has read the 100 bytes yet.
  EXPECT_EQ(update->t, (TNetUDTHead{kPeerISN + 1, 0, 0, static_cast<uint16_t>(kFullWnd - 100)}));
  TNetUDTSocket::CloseSocket(accepted[0]);
  accepted[0]->Release();
}

TEST(UDTHandshake, WrongEngineIdIsIgnored) {
  TUDTHarness h;
  TFakePeer peer;
  h.Inject(peer, MakeDatagram(udtConnectRequest, kPeerHandle, 0, {h.Engine->UDTEngineID() + 1, kPeerISN, 42, 30000}));
  EXPECT_FALSE(peer.Recv(0));
  EXPECT_EQ(h.Engine->SocketCount(), 0u);
  // LiveCount covers the sockets of the whole process, so it also needs every earlier test to have
  // released its own.
  EXPECT_EQ(TNetUDTSocket::LiveCount(), 0);
}

TEST(UDTHandshake, SynRcvdWithoutProgressIsDroppedAfter30s) {
  TUDTHarness h;
  TFakePeer peer;
  h.Inject(peer, MakeDatagram(udtConnectRequest, kPeerHandle, 0, {h.Engine->UDTEngineID(), kPeerISN, 42, 30000}));
  ASSERT_TRUE(peer.Recv());
  // The limit is exclusive: at exactly 30000 ms the half-open connection is still there, and one
  // millisecond later it is gone.
  h.Advance(30000);
  h.Engine->TimerStep();
  EXPECT_EQ(h.Engine->SocketCount(), 1u);
  h.Advance(1);
  h.Engine->TimerStep();
  EXPECT_EQ(h.Engine->SocketCount(), 0u);
  EXPECT_EQ(TNetUDTSocket::LiveCount(), 0);
}

TEST(UDTHandshake, ConnectingSideRequestsAcknowledgesAndReacknowledges) {
  TUDTHarness h;
  TFakePeer peer;
  const uint32_t t0 = h.Now();
  // 4242 is the engine ID the connection looks for; it comes back as the first value of the
  // request's head.
  TNetUDTSocket* s = TNetUDTSocket::Create(*h.Engine, 4242, LoopbackIP(), peer.Port(), false, 0, 0);
  s->StartConnect();
  auto req = peer.Recv();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->h.cmd, udtConnectRequest);
  EXPECT_EQ(req->h.DestHandle, 0u);
  EXPECT_EQ(req->t, (TNetUDTHead{4242, t0, t0, kFullWnd}));
  // Resent every 500 ms until answered.
  h.Advance(499);
  h.Engine->TimerStep();
  EXPECT_FALSE(peer.Recv(0));
  h.Advance(1);
  h.Engine->TimerStep();
  ASSERT_TRUE(peer.RecvCmd(udtConnectRequest, 0));
  // The reply's clock is the peer's own (2^31 ms away): the RTT comes from ours.
  h.Advance(30);
  // Half the range of a 32-bit clock is the greatest distance two clocks can have, so a round trip
  // taken across them would be absurdly long.
  const uint32_t peerClock = t0 + 0x80000000u;
  h.Inject(peer, MakeDatagram(udtConnectReply, kPeerHandle, req->h.SrcHandle, {peerClock, kPeerISN, peerClock, 12000}));
  auto ack = peer.Recv();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->h.cmd, udtAck);
  EXPECT_EQ(ack->h.DestHandle, kPeerHandle);
  // The peer's clock value is returned unchanged, for the peer to measure with.
  EXPECT_EQ(ack->t, (TNetUDTHead{kPeerISN, kPeerISN, peerClock, kFullWnd}));
  EXPECT_TRUE(s->Established());
  EXPECT_EQ(s->SndWnd(), 12000);
  // Measured from the resent request at t0 + 500 to the reply at t0 + 530, so 30 ms and not 530.
  EXPECT_DOUBLE_EQ(s->RTTS(), 30);
  EXPECT_LT(s->RTO(), 1000);
  // The acceptor lost that acknowledgement and repeats its reply: acknowledged again.
  h.Inject(peer,
           MakeDatagram(udtConnectReply, kPeerHandle, req->h.SrcHandle, {peerClock + 500, kPeerISN, peerClock + 500, 12000}));
  auto again = peer.Recv();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->h.cmd, udtAck);
  // The new Tick shows that the repeated reply was answered afresh, not with a copy of the first
  // acknowledgement.
  EXPECT_EQ(again->t.Tick, peerClock + 500);
  // A reply for other handles is not.
  h.Inject(peer, MakeDatagram(udtConnectReply, kPeerHandle + 1, req->h.SrcHandle, {1, 2, 3, 4}));
  EXPECT_FALSE(peer.Recv(0));
  TNetUDTSocket::CloseSocket(s);
  s->Release();
}

TEST(UDTHandshake, EngineWithoutAcceptHandlerClosesTheConnection) {
  // The last argument leaves OnUDTSocketAccept unset, so an established connection has no one to
  // take it.
  TUDTHarness h(1000000, false, 65535, THarnessClock::Held, false);
  TFakePeer peer;
  h.Inject(peer, MakeDatagram(udtConnectRequest, kPeerHandle, 0, {h.Engine->UDTEngineID(), kPeerISN, 42, 30000}));
  auto reply = peer.Recv();
  ASSERT_TRUE(reply);
  h.Inject(peer,
           MakeDatagram(udtAck, kPeerHandle, reply->h.SrcHandle, {kPeerISN, reply->t.Sequence, reply->t.ACKSequence, 20000}));
  auto fin = peer.Recv();
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->h.cmd, udtData);
  EXPECT_TRUE(fin->Payload().empty());
  // The end is a data datagram without payload. It has a sequence of its own, the one the first
  // byte would have had, and can therefore be acknowledged and resent like data.
  EXPECT_EQ(fin->t.Sequence, reply->t.Sequence + 1);
  // The peer confirms the end: the connection goes.
  h.Inject(peer, MakeDatagram(udtAck, kPeerHandle, reply->h.SrcHandle, {kPeerISN, fin->t.Sequence, fin->t.Tick, 20000}));
  EXPECT_EQ(h.Engine->SocketCount(), 0u);
  EXPECT_EQ(TNetUDTSocket::LiveCount(), 0);
}

// ---- sending ----

TEST(UDTSend, FirstSendFillsTheCongestionWindow) {
  TUDTHarness h;
  TFakePeer peer;
  TConnected c = ConnectToPeer(h, peer, kPeerHandle, kPeerISN);
  TBytes data = Pattern(3000);
  // The congestion window starts at 1023 bytes and counts heads too: 991 of payload and 32 of
  // heads make one datagram. Send returns how much it took, and 0 means the window is full, not
  // that the connection failed.
  EXPECT_EQ(c.S->Send(data.data(), 3000), 991);
  EXPECT_EQ(c.S->Send(data.data(), 3000), 0);
  auto d = peer.RecvCmd(udtData);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bytes.size(), 1023u);
  // Data carries an acknowledgement as well: the first value repeats the last sequence received
  // from the peer, here its initial one.
  EXPECT_EQ(d->t, (TNetUDTHead{kPeerISN, c.ISN + 1, h.Now(), kFullWnd}));
  EXPECT_EQ(d->Payload(), TBytes(data.begin(), data.begin() + 991));
  h.Inject(peer, MakeDatagram(udtAck, kPeerHandle, c.Handle, {c.ISN + 1, c.ISN + 1, d->t.Tick, 60000}));
  // The acknowledgement adds one datagram to the window, 1023 + 1023, so the next two sends pass
  // and the third is refused.
  EXPECT_EQ(c.S->Cwnd(), 2046);
  EXPECT_EQ(c.S->HeldCount(), 0u);
  EXPECT_EQ(c.S->Send(data.data(), 3000), 991);
  EXPECT_EQ(c.S->Send(data.data(), 3000), 991);
  EXPECT_EQ(c.S->Send(data.data(), 3000), 0);
  TNetUDTSocket::CloseSocket(c.S);
  c.S->Release();
}

TEST(UDTSend, TimerResendsWaitFrom500msGrowingBy200UpTo5000) {
  TUDTHarness h;
  TFakePeer peer;
  TConnected c = ConnectToPeer(h, peer, kPeerHandle, kPeerISN);
  // The clock stood still during the handshake, so the measured round trip is 0 and the resend
  // waits below start from their minimum.
  EXPECT_EQ(c.S->RTO(), 0);
  TBytes data = Pattern(100);
  ASSERT_EQ(c.S->Send(data.data(), 100), 100);
  ASSERT_TRUE(peer.RecvCmd(udtData));
  std::vector<uint32_t> waits;
  // The waits are 500, 700 and so on to 4900, then 5000 twice to show the cap: 25 resends in all.
  for (uint32_t w = 500; w < 5000; w += 200) waits.push_back(w);
  waits.insert(waits.end(), {5000, 5000});
  for (uint32_t w : waits) {
    // Each wait counts from the previous resend. Stepping one millisecond short first proves that
    // the resend does not come early.
    h.Advance(w - 1);
    h.Engine->TimerStep();
    EXPECT_FALSE(peer.Recv(0)) << w;
    h.Advance(1);
    h.Engine->TimerStep();
    auto d = peer.Recv(0);
    ASSERT_TRUE(d) << w;
    EXPECT_EQ(d->t.Sequence, c.ISN + 1);
    // The sequence stays, but Tick is renewed, so an acknowledgement of the resend is timed from
    // the resend and not from the first sending.
    EXPECT_EQ(d->t.Tick, h.Now());
  }
  EXPECT_EQ(c.S->Cwnd(), 1023);
  EXPECT_EQ(c.S->Stats().TimerResends, waits.size());
  TNetUDTSocket::CloseSocket(c.S);
  c.S->Release();
}

TEST(UDTSend, ThirdAcknowledgementWithOneACKSequenceFastResends) {
  TUDTHarness h;
  TFakePeer peer;
  TConnected c = ConnectToPeer(h, peer, kPeerHandle, kPeerISN);
  TBytes data = Pattern(991);
  auto sendOne = [&] {
    EXPECT_EQ(c.S->Send(data.data(), 991), 991);
    auto d = peer.RecvCmd(udtData);
    EXPECT_TRUE(d);
    // A failed receive yields 0 after its expectation has been recorded, so the test goes on
    // instead of reading an empty optional.
    return d ? d->t.Sequence : 0;
  };
  auto ack = [&](uint32_t cumulative, uint32_t seq) {
    h.Inject(peer, MakeDatagram(udtAck, kPeerHandle, c.Handle, {cumulative, seq, h.Now(), 60000}));
  };
  const uint32_t d1 = sendOne();
  ack(d1, d1);  // cwnd 2046
  const uint32_t d2 = sendOne();
  const uint32_t d3 = sendOne();
  ack(d2, d2);  // advancing: the first with ACKSequence d2; cwnd 3069
  EXPECT_EQ(c.S->Cwnd(), 3069);
  const uint32_t d4 = sendOne();
  const uint32_t d5 = sendOne();
  // d3, d4 and d5 are in flight, 3 * 1023 = 3069 bytes, which is the whole window.
  EXPECT_EQ(c.S->Send(data.data(), 991), 0);
  // d3 is lost: d4 and d5 are acknowledged one by one, the cumulative one stays d2.
  ack(d2, d4);
  // This is the second acknowledgement with cumulative value d2, counting the one that first
  // advanced to it; two are not yet taken as a loss.
  EXPECT_FALSE(peer.Recv(0));
  EXPECT_EQ(c.S->Stats().FastResends, 0u);
  ack(d2, d5);
  auto again = peer.Recv(0);
  ASSERT_TRUE(again);
  // The third one resends the datagram after d2 at once. The clock has not moved, so the timer had
  // no part in it.
  EXPECT_EQ(again->t.Sequence, d3);
  EXPECT_EQ(c.S->Stats().FastResends, 1u);
  EXPECT_EQ(c.S->Ssthresh(), 2046);
  // The window becomes the threshold plus one datagram for each of the three acknowledgements:
  // 2046 + 3069 = 5115. The fourth raises it to 6138.
  EXPECT_EQ(c.S->Cwnd(), 2046 + 3069);
  ack(d2, d5);  // a fourth: one datagram more
  EXPECT_EQ(c.S->Cwnd(), 2046 + 3069 + 1023);
  ack(d5, d3);  // the resend arrived: all through, cwnd back to ssthresh, then grown
  EXPECT_EQ(c.S->HeldCount(), 0u);
  // The cumulative value jumps from d2 to d5, which frees all three held datagrams and ends the
  // recovery: 2046 plus one datagram is 3069.
  EXPECT_EQ(c.S->Cwnd(), 2046 + 1023);
  TNetUDTSocket::CloseSocket(c.S);
  c.S->Release();
}

TEST(UDTSend, ZeroWindowStopsSendingAndProbesEverySecond) {
  TUDTHarness h;
  TFakePeer peer;
  // The last argument is the window the peer announces in its reply: 0, so even the first Send
  // must be refused.
  TConnected c = ConnectToPeer(h, peer, kPeerHandle, kPeerISN, 0);
  TBytes data = Pattern(500);
  EXPECT_EQ(c.S->Send(data.data(), 500), 0);
  // The first probe goes out on the next timer step without any wait; the later ones keep 1000 ms
  // between them.
  h.Engine->TimerStep();
  auto probe = peer.Recv(0);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->h.cmd, udtWindowProbe);
  EXPECT_EQ(probe->t, (TNetUDTHead{0, 0, 0, 0}));
  for (int i = 0; i < 3; ++i) {
    h.Advance(500);
    h.Engine->TimerStep();
    EXPECT_FALSE(peer.Recv(0));
    h.Advance(499);
    h.Engine->TimerStep();
    EXPECT_FALSE(peer.Recv(0));
    h.Advance(1);
    h.Engine->TimerStep();
    auto p = peer.Recv(0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->h.cmd, udtWindowProbe);
  }
  h.Inject(peer, MakeDatagram(udtWindowUpdate, kPeerHandle, c.Handle, {kPeerISN, 0, 0, 5000}));
  EXPECT_EQ(c.S->SndWnd(), 5000);
  EXPECT_EQ(c.S->Send(data.data(), 500), 500);
  h.Advance(1000);
  h.Engine->TimerStep();
  // The data sent above is unacknowledged and may be resent by now, so other datagrams are allowed
  // here and just the probes must have stopped.
  for (const TDatagram& d : peer.Drain()) EXPECT_NE(d.h.cmd, udtWindowProbe);
  TNetUDTSocket::CloseSocket(c.S);
  c.S->Release();
}

// ---- receiving ----

struct TReader {
  // Completions arrive on an engine thread, so Results is touched under this lock. The callback
  // keeps a pointer to the reader and the receive fills Buf, so the reader must outlive a pending
  // receive.
  std::mutex Lock;
  std::vector<uint32_t> Results;
  TBytes Buf = TBytes(65536);
  bool Start(TNetUDTSocket* S, int32_t Len = 65536) {
    return S->WSAUDTRecv(Buf.data(), Len, [this](uint32_t n) {
      std::lock_guard g(Lock);
      Results.push_back(n);
    });
  }
  size_t Count() {
    std::lock_guard g(Lock);
    return Results.size();
  }
  uint32_t Last() {
    std::lock_guard g(Lock);
    // Needs at least one result; callers wait for Count first.
    return Results.back();
  }
};

TEST(UDTReceive, OutOfOrderDuplicatesAndTheWindow) {
  TUDTHarness h;
  TFakePeer peer;
  TConnected c = ConnectToPeer(h, peer, kPeerHandle, kPeerISN);
  const TBytes a = Pattern(100, 1), b = Pattern(100, 2);
  auto data = [&](uint32_t seq, const TBytes& p, uint32_t tick) {
    h.Inject(peer, MakeDatagram(udtData, kPeerHandle, c.Handle, {c.ISN, seq, tick, 60000}, p));
    // Inject returns after the datagram was handled, so its acknowledgement is already there and a
    // time-out of 0 is enough. Refused data is acknowledged too.
    auto ack = peer.RecvCmd(udtAck, 0);
    EXPECT_TRUE(ack) << seq;
    return ack ? ack->t : TNetUDTHead{};
  };
  struct Step {
    uint32_t seq;
    const TBytes* payload;
    TNetUDTHead ack;  // Wnd checked apart
  };
  const Step steps[] = {
      {kPeerISN + 101, &b, {kPeerISN, kPeerISN + 101, 1, 0}},                // early: kept
      {kPeerISN + 101, &b, {kPeerISN, kPeerISN + 101, 2, 0}},                // duplicate: acknowledged, kept once
      {kPeerISN + 1, &a, {kPeerISN + 101, kPeerISN + 1, 3, 0}},              // fills the gap: both in order
      {kPeerISN + 101, &b, {kPeerISN + 101, kPeerISN + 101, 4, 0}},          // old: refused with the cumulative one
      {kPeerISN + 201 + 65526, &a, {kPeerISN + 101, kPeerISN + 101, 5, 0}},  // beyond the window: refused
  };
  // Each step has its own tick, so an answer can be matched to the datagram that caused it.
  uint32_t tick = 1;
  for (const Step& s : steps) {
    TNetUDTHead got = data(s.seq, *s.payload, tick++);
    EXPECT_EQ(got.ACKSequence, s.ack.ACKSequence) << s.seq;
    // The last step tells the two answers apart: its sequence, 565727, lies beyond the window, and
    // the reply repeats the cumulative 500101 in place of the refused sequence, so the sender
    // cannot take it for received.
    EXPECT_EQ(got.Sequence, s.ack.Sequence) << s.seq;
    EXPECT_EQ(got.Tick, s.ack.Tick) << s.seq;
  }
  TBytes out(1000);
  // b was injected three times but is delivered once, behind a: 200 bytes.
  ASSERT_EQ(c.S->Recv(out.data(), 1000, 1000), 200);
  out.resize(200);
  TBytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(out, expected);
  TNetUDTSocket::CloseSocket(c.S);
  c.S->Release();
}

TEST(UDTReceive, SequencesAcrossTheWrap) {
  // With the first start the engine's data begins 1500 below 2^32, so its three datagrams lie at
  // -1500, -509 and 482 and the third crosses the wrap. With the second, the initial sequence is
  // the highest value and the first data byte has sequence 0.
  for (uint32_t start : {0xFFFFFFFFu - 1500u, 0xFFFFFFFFu, 0u}) {
    TUDTHarness h(start);  // the engine's own ISN sits at the wrap too
    TFakePeer peer;
    // Unsigned subtraction wraps on purpose: for start 0 the peer's first byte lies at -99 and its
    // second datagram at 892.
    const uint32_t peerISN = start - 100;
    TConnected c = ConnectToPeer(h, peer, kPeerHandle, peerISN);
    // Receiving: three datagrams, the middle one first.
    const TBytes p1 = Pattern(991, 1), p2 = Pattern(991, 2), p3 = Pattern(991, 3);
    const uint32_t s1 = peerISN + 1, s2 = s1 + 991, s3 = s2 + 991;
    for (auto [seq, p] : {std::pair{s2, &p2}, std::pair{s1, &p1}, std::pair{s3, &p3}})
      h.Inject(peer, MakeDatagram(udtData, kPeerHandle, c.Handle, {c.ISN, seq, 9, 60000}, *p));
    TBytes out(4000);
    // Three times 991 bytes. A plain less-than on sequences would take the datagrams past the wrap
    // for old ones.
    ASSERT_EQ(c.S->Recv(out.data(), 4000, 1000), 2973) << start;
    EXPECT_EQ(TBytes(out.begin() + 991, out.begin() + 1982), p2);
    // Sending: the datagrams across the wrap are acknowledged cumulatively.
    TBytes data = Pattern(991);
    ASSERT_EQ(c.S->Send(data.data(), 991), 991);
    auto d1 = peer.RecvCmd(udtData);
    ASSERT_TRUE(d1);
    EXPECT_EQ(d1->t.Sequence, c.ISN + 1);
    h.Inject(peer, MakeDatagram(udtAck, kPeerHandle, c.Handle, {d1->t.Sequence, d1->t.Sequence, d1->t.Tick, 60000}));
    ASSERT_EQ(c.S->Send(data.data(), 991), 991);
    ASSERT_EQ(c.S->Send(data.data(), 991), 991);
    auto d2 = peer.RecvCmd(udtData);
    auto d3 = peer.RecvCmd(udtData);
    ASSERT_TRUE(d2 && d3);
    EXPECT_EQ(d3->t.Sequence, c.ISN + 1 + 2 * 991);
    h.Inject(peer, MakeDatagram(udtAck, kPeerHandle, c.Handle, {d3->t.Sequence, d3->t.Sequence, d3->t.Tick, 60000}));
    // One acknowledgement of d3 also frees d2, though d2 was not confirmed by itself.
    EXPECT_EQ(c.S->HeldCount(), 0u) << start;
    TNetUDTSocket::CloseSocket(c.S);
    c.S->Release();
  }
}

TEST(UDTReceive, EndOfStreamOvertakingALossWaitsForTheGap) {
  TUDTHarness h;
  TFakePeer peer;
  TConnected c = ConnectToPeer(h, peer, kPeerHandle, kPeerISN);
  const TBytes a = Pattern(100, 1), b = Pattern(100, 2);
  TReader r;
  ASSERT_TRUE(r.Start(c.S));
  h.Inject(peer, MakeDatagram(udtData, kPeerHandle, c.Handle, {c.ISN, kPeerISN + 101, 1, 60000}, b));
  h.Inject(peer, MakeDatagram(udtData, kPeerHandle, c.Handle, {c.ISN, kPeerISN + 201, 2, 60000}));  // the end
  auto finAck = peer.Drain();
  ASSERT_FALSE(finAck.empty());
  // The end is acknowledged although it arrived early, so the peer need not resend it; it is still
  // held back from the reader.
  EXPECT_EQ(finAck.back().t.Sequence, kPeerISN + 201);
  TBytes out(10);
  // This 0 means that nothing is ready yet. The pending receive tells the two cases apart, since
  // it would complete with 0 at a real end.
  EXPECT_EQ(c.S->Recv(out.data(), 10, 0), 0);
  h.Engine->Sync();
  EXPECT_EQ(r.Count(), 0u);  // not the end: a byte range is still missing
  h.Inject(peer, MakeDatagram(udtData, kPeerHandle, c.Handle, {c.ISN, kPeerISN + 1, 3, 60000}, a));
  ASSERT_TRUE(WaitUntil([&] { return r.Count() == 1; }));
  // Filling the gap releases a and b together, in one completion of 200 bytes. The end is kept for
  // a receive of its own, which completes with 0.
  EXPECT_EQ(r.Last(), 200u);
  EXPECT_EQ(TBytes(r.Buf.begin(), r.Buf.begin() + 100), a);
  ASSERT_TRUE(r.Start(c.S));
  ASSERT_TRUE(WaitUntil([&] { return r.Count() == 2; }));
  EXPECT_EQ(r.Last(), 0u);
  EXPECT_FALSE(r.Start(c.S));  // the end was delivered
  // Closing after the peer's end: no end of our own; dropped 15 s later.
  TNetUDTSocket::CloseSocket(c.S);
  EXPECT_EQ(c.S->State(), TNetUDTState::utsFinPassive);
  // Unlike the 30 s limit of the handshake, this one is inclusive: 14999 ms keep the connection
  // and 15000 drop it.
  h.Advance(14999);
  h.Engine->TimerStep();
  EXPECT_EQ(h.Engine->SocketCount(), 1u);
  h.Advance(1);
  h.Engine->TimerStep();
  EXPECT_EQ(h.Engine->SocketCount(), 0u);
  // The engine has let go of the socket, but the test's reference keeps the object valid for this
  // call.
  EXPECT_TRUE(c.S->Destroyed());
  c.S->Release();
  EXPECT_EQ(TNetUDTSocket::LiveCount(), 0);
}

// ---- closing ----

TEST(UDTClose, TheEndIsConfirmedByItsAcknowledgementOrGivenUpAfter15s) {
  for (bool acknowledged : {true, false}) {
    TUDTHarness h;
    TFakePeer peer;
    TConnected c = ConnectToPeer(h, peer, kPeerHandle, kPeerISN);
    TReader r;
    // A receive is left pending so that the close has something to complete.
    ASSERT_TRUE(r.Start(c.S));
    TNetUDTSocket::CloseSocket(c.S);
    ASSERT_TRUE(WaitUntil([&] { return r.Count() == 1; }));
    EXPECT_EQ(r.Last(), 0u);  // pending operations complete with 0
    EXPECT_EQ(c.S->State(), TNetUDTState::utsFinVoluntary);
    auto fin = peer.RecvCmd(udtData);
    ASSERT_TRUE(fin);
    EXPECT_TRUE(fin->Payload().empty());
    EXPECT_EQ(fin->t.Sequence, c.ISN + 1);
    if (acknowledged) {
      // The cumulative value still stands at the initial sequence; naming the end's own sequence
      // is enough to confirm it.
      h.Inject(peer, MakeDatagram(udtAck, kPeerHandle, c.Handle, {c.ISN, fin->t.Sequence, fin->t.Tick, 60000}));
      EXPECT_TRUE(c.S->Destroyed());
    } else {
      h.Advance(14999);
      // A single step after 14999 ms is past the resend wait and still inside the 15 s, so it
      // resends the end without giving up.
      h.Engine->TimerStep();
      EXPECT_FALSE(c.S->Destroyed());
      EXPECT_FALSE(peer.Drain().empty());  // resent meanwhile
      h.Advance(1);
      h.Engine->TimerStep();
      EXPECT_TRUE(c.S->Destroyed());
    }
    EXPECT_EQ(h.Engine->SocketCount(), 0u);
    EXPECT_EQ(h.Engine->EstablishedCount(), 0u);
    c.S->Release();
    EXPECT_EQ(TNetUDTSocket::LiveCount(), 0);
  }
}

// ---- raw datagrams ----

TEST(UDTRaw, SixteenAreKeptAndAReadTakesOneThatFits) {
  TUDTHarness h;
  TFakePeer peer;
  TConnected c = ConnectToPeer(h, peer, kPeerHandle, kPeerISN);
  for (int i = 0; i < 17; ++i) h.Inject(peer, MakeDatagram(udtRawData, kPeerHandle, c.Handle, {}, Pattern(10 + i)));
  // The 17th datagram is discarded by the connection, not by the engine, so the engine's count
  // does not show it.
  EXPECT_EQ(h.Engine->Stats().Dropped, 0u);
  std::vector<uint32_t> sizes;
  for (int i = 0; i < 17; ++i) {
    std::promise<uint32_t> got;
    TBytes buf(64);
    // The callback refers to a promise of this iteration, so each read has to complete before the
    // iteration ends; the last one does so with the 30-byte datagram below.
    ASSERT_TRUE(c.S->WSAUDPRecv(buf.data(), 64, [&got](uint32_t n) { got.set_value(n); }));
    auto f = got.get_future();
    if (i < 16) {
      sizes.push_back(f.get());
    } else {
      h.Engine->Sync();
      EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);  // the 17th was dropped
      // A raw datagram that does not fit the pending read is dropped; one that fits completes it.
      h.Inject(peer, MakeDatagram(udtRawData, kPeerHandle, c.Handle, {}, Pattern(100)));
      // 100 bytes do not fit the 64 of the buffer. The datagram is lost whole, not cut, and the
      // read stays pending for the next one.
      EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
      h.Inject(peer, MakeDatagram(udtRawData, kPeerHandle, c.Handle, {}, Pattern(30)));
      EXPECT_EQ(f.get(), 30u);
    }
  }
  // The kept ones are the oldest, 10 to 25 bytes long, and they come out in the order of arrival.
  std::vector<uint32_t> expected(16);
  std::iota(expected.begin(), expected.end(), 10u);
  EXPECT_EQ(sizes, expected);
  // Sent beside the stream.
  ASSERT_TRUE(c.S->UdpSend("hello", 5));
  auto raw = peer.RecvCmd(udtRawData);
  ASSERT_TRUE(raw);
  // A raw datagram has the short head alone, without sequence or acknowledgement, so it is neither
  // resent nor counted against the stream's windows.
  EXPECT_EQ(raw->bytes.size(), kUdpHeadSize + 5);
  EXPECT_EQ(raw->h.SrcHandle, c.Handle);
  EXPECT_EQ(raw->h.DestHandle, kPeerHandle);
  TNetUDTSocket::CloseSocket(c.S);
  c.S->Release();
}

TEST(UDTRaw, ADatagramLargerThanTheReadIsDropped) {
  TUDTHarness h(1000000, false, 100);
  TFakePeer peer;
  std::atomic<int> raw{0};
  // Lengths are added up, so a total of 100 shows that the 101-byte datagram was not delivered,
  // not even in part.
  h.Engine->OnUdpData = [&](void*, const uint8_t*, int32_t n, const std::string&, uint16_t) { raw += n; };
  peer.Send(h.Port(), Pattern(101));
  h.Inject(peer, Pattern(100));
  EXPECT_EQ(raw.load(), 100);
  EXPECT_EQ(h.Engine->Stats().ReadFailed, 1u);
}

// ---- engine life ----

TEST(UDTEngineLife, DestroyDuringAReceiveCompletesItWithZero) {
  auto h = std::make_unique<TUDTHarness>();
  TFakePeer peer;
  TConnected c = ConnectToPeer(*h, peer, kPeerHandle, kPeerISN);
  // -1 marks a receive that has not completed. The callback shares ownership of the result and the
  // buffer, so both stay valid however late it runs.
  auto result = std::make_shared<std::atomic<int>>(-1);
  auto buf = std::make_shared<TBytes>(1000);
  ASSERT_TRUE(c.S->WSAUDTRecv(buf->data(), 1000, [result, buf](uint32_t n) { result->store(static_cast<int>(n)); }));
  // Data keeps arriving while the engine goes.
  std::atomic<bool> stop{false};
  // Port, handle and sequence are copied, because the harness is destroyed while this thread still
  // sends.
  std::thread flood([&, port = h->Port(), handle = c.Handle, isn = c.ISN] {
    uint32_t seq = kPeerISN + 1;
    while (!stop) {
      peer.Send(port, MakeDatagram(udtData, kPeerHandle, handle, {isn, seq, 1, 60000}, Pattern(900)));
      seq += 900;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  h.reset();
  stop = true;
  flood.join();
  // The receive may have taken data before the engine went, or been completed with 0 by its end;
  // both are fine, but it must have completed by the time the destructor returns.
  EXPECT_GE(result->load(), 0);
  EXPECT_TRUE(c.S->Destroyed());
  TBytes out(10);
  // A connection without its engine accepts nothing, and closing and releasing it must still work.
  EXPECT_EQ(c.S->Send(out.data(), 10), 0);  // the engine is gone: nothing is touched
  TNetUDTSocket::CloseSocket(c.S);
  c.S->Release();
  EXPECT_EQ(TNetUDTSocket::LiveCount(), 0);
}

// Each side measures round trips on its own clock, so the estimate stays a few ticks long
// however far apart the two clocks are (a sample taken across them would be 2^31 ms).
TEST(UDTEngineLife, ClocksHalfACircleApartKeepTheRTOShort) {
  // The clocks start 2^31 ms apart and move by one on each read, so a round trip takes a few ticks
  // however fast or slow the machine is.
  TUDTHarness a(1000, false, 65535, THarnessClock::Ticking), b(1000 + 0x80000000u, false, 65535, THarnessClock::Ticking);
  TNetUDTSocket* s = TNetUDTSocket::Create(*a.Engine, b.Engine->UDTEngineID(), LoopbackIP(), b.Port(), false, 0, 0);
  ASSERT_TRUE(s->Connect(5000));
  ASSERT_TRUE(WaitUntil([&] { return b.AcceptedCount() == 1; }));
  TNetUDTSocket* t = b.TakeAccepted()[0];
  TBytes data = Pattern(991);
  for (int i = 0; i < 50; ++i) {
    // Send returns 0 while the window is full, so it is repeated until the acknowledgement of an
    // earlier round has made room.
    ASSERT_TRUE(WaitUntil([&] { return s->Send(data.data(), 991) > 0; }));
    TBytes out(2000);
    int32_t got = 0;
    // A read may return part of the 991 bytes, so up to ten are added together.
    for (int k = 0; got < 991 && k < 10; ++k) got += t->Recv(out.data(), 2000, 1000);
    ASSERT_EQ(got, 991);
  }
  EXPECT_GT(s->RTO(), 0);
  EXPECT_LT(s->RTO(), 1000);
  // Both ends are checked, since each must have taken its estimate from its own clock.
  EXPECT_GT(t->RTO(), 0);
  EXPECT_LT(t->RTO(), 1000);
  TNetUDTSocket::CloseSocket(s);
  TNetUDTSocket::CloseSocket(t);
  s->Release();
  t->Release();
}

}  // namespace
