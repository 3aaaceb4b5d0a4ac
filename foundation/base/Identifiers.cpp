/*
 * Draws random bytes from OpenSSL and shapes sixteen of them into a braced version 4 GUID, reads
 * the steady clock in milliseconds, and steps a bounded counter held by the caller.
 */
#include "base/Identifiers.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

std::string SecureRandomBytes(size_t n) {
  std::string out(n, '\0');
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("secure random source failed");
  return out;
}

std::string NewGuidString() {
  std::string b = SecureRandomBytes(16);
  auto u = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  // The masks keep the random low bits and fix the high ones: 0xAB in byte 6 becomes 0x4B, 0xFF in
  // byte 8 becomes 0xBF.
  b[6] = static_cast<char>((u(6) & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<char>((u(8) & 0x3F) | 0x80);  // variant
  char out[39];
  std::snprintf(out, sizeof out, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", u(0), u(1), u(2), u(3),
                u(4), u(5), u(6), u(7), u(8), u(9), u(10), u(11), u(12), u(13), u(14), u(15));
  return out;
}

int64_t MillisecondTimestamp() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Unsigned subtraction survives one wrap of the low 32 bits: Start 0xFFFFFFF0 and a clock at 0x10
// give 0x20.
uint32_t TickElapsed(uint32_t Start) { return static_cast<uint32_t>(MillisecondTimestamp()) - Start; }

int32_t IncWithWrap(int32_t& Value, int32_t StartValue, int32_t MaxValue) {
  // Widened so that INT32_MAX + 1 cannot overflow before the comparison.
  const int64_t next = static_cast<int64_t>(Value) + 1;
  Value = next > MaxValue ? StartValue : static_cast<int32_t>(next);
  return Value;
}
