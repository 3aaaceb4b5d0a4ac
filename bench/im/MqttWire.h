#pragma once
// The few MQTT 3.1.1 packets the load bench speaks to a broker, measured by the same method as the
// main servers: CONNECT as the login, SUBSCRIBE to the user's own topic as the registration,
// PUBLISH at QoS 0 to the receiver's topic as the message, PINGREQ as the heartbeat.
#include <cstdint>
#include <string>
#include <string_view>

namespace Mqtt {
enum : uint8_t { CONNACK = 2, PUBLISH = 3, SUBACK = 9, PINGRESP = 13 };

/// The topic of user Id's messages.
std::string Topic(int Id);
std::string Connect(const std::string& ClientId);
std::string Subscribe(const std::string& Topic);
std::string Publish(const std::string& Topic, std::string_view Payload);
std::string PingReq();

/// Incremental frames: Feed returns the bytes used and, once a whole packet is there, its type
/// (high nibble of the first byte) and its variable part (Body); 0 when more bytes are needed.
class TFrames {
 public:
  uint8_t Feed(const uint8_t* Data, size_t Len, size_t& Used, std::string& Body);

 private:
  std::string FPending;
};

/// The payload of a PUBLISH body (after the topic; QoS 0 has no packet id).
std::string_view PublishPayload(std::string_view Body);
}  // namespace Mqtt
