#pragma once
// TAddressBook: one user's uploaded address book in data/AddressBook/<userid>/: the book
// file <userid> and the digest file md5_<userid> ({"md5", "userid"}).
#include <cstdint>
#include <optional>
#include <string>

namespace tessaloy {

class TAddressBook {
 public:
  /// Largest book accepted after inflating an upload.
  static constexpr int64_t kMaxBookBytes = 16 << 20;

  /// Folder: the user's folder; UserId: the user id in decimal.
  TAddressBook(std::string Folder, std::string UserId);

  /// The stored digest when the digest file names this user; empty otherwise.
  std::string ReadAddressBookMd5() const;
  /// The stored book; nullopt when there is none.
  std::optional<std::string> ReadBook() const;
  /// Replaces book and digest, each through a temporary file and a rename; false when a
  /// file cannot be written.
  bool Replace(const std::string& Book);

 private:
  std::string FFolder, FUserId;
};

}  // namespace tessaloy
