// The records harness itself: it survives arbitrary bytes (every reader, writer and re-reader).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "RecordsFuzz.h"

namespace {

TEST(RecordsFuzz, EntryAcceptsArbitraryBytes) {
  const std::string inputs[] = {
      "",
      std::string("\xFF\xFF\xFF\x7F", 4),
      std::string("\x02\0\0\0\x01\0\0\0a\x7F\xFF\xFF\xFF", 13),
      std::string(64, '\x01'),
      std::string(7, '\xFF') + std::string(20, '\0'),
  };
  for (const auto& in : inputs) ReadAllRecordsForFuzz(reinterpret_cast<const uint8_t*>(in.data()), in.size());
  uint32_t x = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string bytes(static_cast<size_t>(round % 97), '\0');
    for (auto& ch : bytes) {
      x = x * 1103515245u + 12345u;
      // Small values keep counts and lengths in reach of the data.
      ch = static_cast<char>((x >> 16) % 8);
    }
    ReadAllRecordsForFuzz(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

}  // namespace
