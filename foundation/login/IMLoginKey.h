#pragma once
// One login's key text and its window of one-time ticket sequence numbers.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TIMLoginKey {
 public:
  static constexpr int32_t kWindow = 512;
  static constexpr int32_t kSlide = 256;

  /// All flags clear, Base 0.
  TIMLoginKey() { UseSinal.fill(0); }
  TIMLoginKey(std::string AUserID, std::string APassword);

  /// True once for each number in the window whose ticket is the MD5 of Password
  /// followed by Sn in decimal; a wrong ticket leaves the number unused.
  bool isValid(std::string_view Key, int32_t Sn);
  /// Marks window offset Val (1..512) used; false when it was used already or out of range.
  bool SetUse(int32_t Val);

  std::string UserID;
  /// Flag i: number Base + i + 1 has been used.
  std::array<uint8_t, kWindow> UseSinal;
  int32_t Base = 0;
  std::string Password;

 private:
  void Slide();
};
