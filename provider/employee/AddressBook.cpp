/*
 * Stores one user's address book next to a small digest file, so a client's copy can be compared
 * without loading the book.
 */
#include "employee/AddressBook.h"

#include "DataFiles.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/SuperObjectEx.h"

namespace tessaloy {

TAddressBook::TAddressBook(std::string Folder, std::string UserId) : FFolder(std::move(Folder)), FUserId(std::move(UserId)) {}

std::string TAddressBook::ReadAddressBookMd5() const {
  const TJson digest = ParseJson(LoadTextFileUtf8(FFolder + "/md5_" + FUserId));
  // A digest file naming another user counts as none, which makes OnGetSetAddressBook ask for an
  // upload.
  if (!digest.is_object() || JsonText(digest, "userid") != FUserId) return {};
  return JsonText(digest, "md5");
}

std::optional<std::string> TAddressBook::ReadBook() const { return LoadFileBytes(FFolder + "/" + FUserId); }

bool TAddressBook::Replace(const std::string& Book) {
  // The book goes first: if it cannot be written, the old digest stays and still matches the old
  // book.
  if (!ReplaceFile(FFolder + "/" + FUserId, Book)) return false;
  TJson digest = NewJsonObject();
  digest["md5"] = MD5Buffer(Book.data(), Book.size());
  digest["userid"] = FUserId;
  return ReplaceFile(FFolder + "/md5_" + FUserId, JsonToAscii(digest));
}

}  // namespace tessaloy
