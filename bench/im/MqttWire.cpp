/*
 * Builds a client's MQTT packets as byte strings and cuts the received byte stream back into
 * packets. Each builder with a body lets Packet put the type byte and length in front. TFrames
 * keeps an unfinished packet between Feed calls, and PublishPayload finds the message in a PUBLISH
 * body.
 */
#include "MqttWire.h"

#include <algorithm>

namespace Mqtt {
namespace {
// Seven bits a byte, lowest first; the top bit says another byte follows, so 200 becomes C8 01.
// Length 0 still writes one byte.
void PutLength(std::string& Out, size_t Len) {
  do {
    uint8_t b = Len % 128;
    Len /= 128;
    if (Len) b |= 0x80;
    Out.push_back(static_cast<char>(b));
  } while (Len);
}

void PutString(std::string& Out, std::string_view Text) {
  Out.push_back(static_cast<char>(Text.size() >> 8));
  Out.push_back(static_cast<char>(Text.size() & 0xFF));
  Out.append(Text);
}

std::string Packet(uint8_t First, const std::string& Body) {
  std::string out(1, static_cast<char>(First));
  PutLength(out, Body.size());
  return out + Body;
}
}  // namespace

std::string Topic(int Id) { return "u/" + std::to_string(Id); }

std::string Connect(const std::string& ClientId) {
  std::string body;
  PutString(body, "MQTT");
  body.push_back(4);     // 3.1.1
  body.push_back(0x02);  // clean session
  body.push_back(0);     // no keep-alive
  body.push_back(0);
  PutString(body, ClientId);
  return Packet(0x10, body);
}

std::string Subscribe(const std::string& Topic) {
  std::string body;
  body.push_back(0);
  body.push_back(1);  // packet id
  PutString(body, Topic);
  body.push_back(0);  // QoS 0
  return Packet(0x82, body);
}

std::string Publish(const std::string& Topic, std::string_view Payload) {
  std::string body;
  PutString(body, Topic);
  body.append(Payload);
  return Packet(0x30, body);
}

// The explicit size keeps the zero length byte, which would otherwise end the literal.
std::string PingReq() { return std::string("\xC0\x00", 2); }

// One buffer may hold several packets: call again from Data + Used until the result is 0. Body
// changes only when a packet is complete.
uint8_t TFrames::Feed(const uint8_t* Data, size_t Len, size_t& Used, std::string& Body) {
  Used = 0;
  for (;;) {
    size_t len = 0, mul = 1, i = 1;
    bool whole = false;  // the remaining length is complete
    for (; i < FPending.size() && i <= 4; ++i) {
      const auto b = static_cast<uint8_t>(FPending[i]);
      len += (b & 0x7F) * mul;
      mul *= 128;
      if (!(b & 0x80)) {
        whole = true;
        break;
      }
    }
    size_t take = 1;  // the head byte by byte (at most five)
    if (whole) {
      const size_t total = i + 1 + len;
      if (FPending.size() == total) {
        const auto type = static_cast<uint8_t>(static_cast<uint8_t>(FPending[0]) >> 4);
        Body.assign(FPending, i + 1, len);
        FPending.clear();
        return type;
      }
      // Stops at this packet's end, so the next one's bytes stay with the caller and the size test
      // above matches exactly.
      take = total - FPending.size();
    }
    take = std::min(take, Len - Used);
    if (take == 0) return 0;
    FPending.append(reinterpret_cast<const char*>(Data) + Used, take);
    Used += take;
  }
}

// With topic "u/7" the payload starts at offset 5. The view points into Body's bytes and lasts
// only as long as they do.
std::string_view PublishPayload(std::string_view Body) {
  if (Body.size() < 2) return {};
  const size_t topic = (static_cast<uint8_t>(Body[0]) << 8) | static_cast<uint8_t>(Body[1]);
  return Body.size() < 2 + topic ? std::string_view() : Body.substr(2 + topic);
}
}  // namespace Mqtt
