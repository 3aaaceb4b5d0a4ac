// Handlers over files beside the server: address books, the broadcast file, MSN accounts
// and start pages.
#include <stdexcept>

#include "DataFiles.h"
#include "IdList.h"
#include "TessaloyLibrary.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/ZipContent.h"
#include "dbhandle/RequestHandlers.h"
#include "employee/AddressBook.h"
#include "employee/Employee.h"

namespace tessaloy {

// A non-zero "requesttag" asks only for a digest check, answered with "SynRqt" when the client
// should upload; zero or a missing tag fetches the stored book. A "requestarg" of "SynRsp" carries
// the upload itself, and its outcome overrides both.
void TRequestHandlers::OnGetSetAddressBook(TDbHandleRequest& r) {
  const TJson& heads = r.Heads();
  // The user id names a folder: nothing at all happens for one that is not a decimal id.
  const auto user = DecimalId(JsonText(heads, "userid"));
  if (!user || *user == 0) return;
  const TDataFiles files(Library().Folder());
  const std::string folder = *files.AddressBookFolder(std::to_string(*user));
  MakeFolder(folder);
  TAddressBook book(folder, std::to_string(*user));
  const std::string stored = book.ReadAddressBookMd5();

  TJson answer = {{"ResponseNo", 200}};
  std::string body;
  if (JsonInt(heads, "requesttag", 0) != 0) {
    // With no stored digest the client is asked to upload whatever its own "MD5" says.
    if (stored.empty() || JsonText(heads, "MD5") != stored) answer["requestarg"] = "SynRqt";
  } else if (auto current = book.ReadBook()) {
    body = std::move(*current);
    answer["requestarg"] = "Refresh";
  }
  if (JsonText(heads, "requestarg") == "SynRsp") {
    // The upload is inflated before anything is replaced, so a bad stream keeps the book.
    std::string upload;
    if (!UnzipBytesBounded(r.Content().View(), TAddressBook::kMaxBookBytes, upload))
      throw std::runtime_error("UserAddressListBase save Error:the upload does not inflate");
    if (!book.Replace(upload)) throw std::runtime_error("UserAddressListBase save Error:cannot write the book");
    // The book just stored is sent back, with "requestarg" emptied to replace a "SynRqt" or
    // "Refresh" set above.
    body = std::move(upload);
    answer["requestarg"] = "";
  }
  Reply(r, answer, body);
}

void TRequestHandlers::OnGetBroadCastFile(TDbHandleRequest& r) {
  std::string body;
  // The body stays empty both when the file cannot be loaded and when the client's digest matches;
  // the reply's heads are the request's own in either case.
  if (auto bytes = LoadFileBytes(TDataFiles(Library().Folder()).BroadcastFile()))
    if (MD5Buffer(bytes->data(), bytes->size()) != JsonText(r.Heads(), "requestvalue")) body = std::move(*bytes);
  Reply(r, r.Heads(), body);
}

void TRequestHandlers::OnGetMsnNumber(TDbHandleRequest& r) {
  const std::string account = TEmployee(Library().QryPool(), Library().Folder()).GetMsn(r.Heads());
  TJson answer = {{"ResponseNo", 200}};
  if (!account.empty()) {
    // The digest covers the text GetMsn returns, which is the account written out again as JSON,
    // not the raw bytes of the file.
    if (MD5String(account) == JsonText(r.Heads(), "md5")) {
      answer["ResponseNo"] = 304;
    } else {
      answer = ParseJson(account);
      // Set after the parse, which replaces the whole answer; set earlier, the 200 would be lost.
      answer["ResponseNo"] = 200;
    }
  }
  ReplyEcho(r, answer);
}

void TRequestHandlers::OnGetNewPage(TDbHandleRequest& r) {
  TJson page = NewJsonObject();
  if (auto file = TDataFiles(Library().Folder()).NewPageFile(JsonText(r.Heads(), "companyid"))) {
    // Cuts the path at its last slash, so "a/b/c" makes "a/b". The folder is made even when there
    // is no page in it yet.
    MakeFolder(file->substr(0, file->rfind('/')));
    TJson stored = ParseJson(LoadTextFileUtf8(*file));
    // A page that is missing or is not a JSON object leaves the empty object as the answer.
    if (stored.is_object()) page = std::move(stored);
  }
  ReplyEcho(r, page);
}

}  // namespace tessaloy
