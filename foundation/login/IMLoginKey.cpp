#include "login/IMLoginKey.h"

#include <algorithm>
#include <string>

#include "base/Digest.h"

TIMLoginKey::TIMLoginKey(std::string AUserID, std::string APassword)
    : UserID(std::move(AUserID)), Password(std::move(APassword)) {
  UseSinal.fill(0);
}

bool TIMLoginKey::isValid(std::string_view Key, int32_t Sn) {
  // 64-bit: Sn - Base cannot overflow for any pair of 32-bit values.
  const int64_t offset = static_cast<int64_t>(Sn) - static_cast<int64_t>(Base);
  if (offset < 1 || offset > kWindow) return false;
  if (Password.empty()) return false;  // a key without text proves nothing
  if (!SameSecret(MD5String(Password + std::to_string(Sn)), Key)) return false;
  if (!SetUse(static_cast<int32_t>(offset))) return false;
  if (offset == kWindow) Slide();
  return true;
}

bool TIMLoginKey::SetUse(int32_t Val) {
  if (Val < 1 || Val > kWindow) return false;
  uint8_t& flag = UseSinal[static_cast<size_t>(Val - 1)];
  if (flag) return false;
  flag = 1;
  return true;
}

void TIMLoginKey::Slide() {
  // Base + 512 was a valid 32-bit Sn, so Base + 256 stays in range.
  Base += kSlide;
  std::copy(UseSinal.begin() + kSlide, UseSinal.end(), UseSinal.begin());
  std::fill(UseSinal.begin() + kSlide, UseSinal.end(), 0);
}
