#include "login/IMLoginKey.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <string>

#include "base/Digest.h"

namespace {

bool SameTicket(std::string_view Expected, std::string_view Given) {
  // The length of a ticket is no secret; its bytes are compared in constant time.
  return Expected.size() == Given.size() && CRYPTO_memcmp(Expected.data(), Given.data(), Expected.size()) == 0;
}

}  // namespace

TIMLoginKey::TIMLoginKey(std::string AUserID, std::string APassword)
    : UserID(std::move(AUserID)), Password(std::move(APassword)) {
  UseSinal.fill(0);
}

bool TIMLoginKey::isValid(std::string_view Key, int32_t Sn) {
  // 64-bit: Sn - Base cannot overflow for any pair of 32-bit values.
  const int64_t offset = static_cast<int64_t>(Sn) - static_cast<int64_t>(Base);
  if (offset < 1 || offset > kWindow) return false;
  if (Password.empty()) return false;  // a key without text proves nothing
  if (!SameTicket(MD5String(Password + std::to_string(Sn)), Key)) return false;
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
