/*
 * Keeps the portal entries in the integrate table in step with their picture files, and serves
 * both back as JSON text and bytes. A change is parsed, its picture inflated and its names checked
 * before the table is touched; only after the row is stored does SaveIntegratePic write or remove
 * files. Reads go through ReadIntegrateRows for the list and GetWebImgFile for a picture's path,
 * so every picture name from a caller passes the plain-name check. Failures inside a change come
 * back as text in "result" instead of an exception.
 */
#include "portal/Integrate.h"

#include <filesystem>
#include <stdexcept>

#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/Identifiers.h"
#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
#include "base/ZipContent.h"

namespace {
// Prefers the server's own message and falls back to what() when the server sent none.
std::string DbErrorText(const EDbError& e) { return e.ServerMessage().empty() ? e.what() : e.ServerMessage(); }

std::string NowText() { return FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()); }
}  // namespace

bool TIntegrate::NoOwnPicture(const std::string& PicName) { return PicName.empty() || PicName == kDefaultPicture; }

std::optional<std::string> TIntegrate::GetWebImgFile(std::string_view PicName) {
  const std::string folder = FServerFolder + "data/webimg";
  std::optional<std::string> file = JoinPlainName(folder, PicName);
  if (file) {
    std::error_code ec;
    // The folder is made only for an accepted name. A failure here is ignored and shows up later,
    // when the file cannot be written or read.
    std::filesystem::create_directories(folder, ec);
  }
  return file;
}

void TIntegrate::SaveIntegratePic(const std::string& Picture, const std::string& PicName, const std::string& OldPicName,
                                  int Tag) {
  // Skips empty names and the default picture, which entries share. Removal errors are dropped, so
  // a file that is already gone does not turn a stored change into a failure.
  auto remove = [this](const std::string& name) {
    if (NoOwnPicture(name)) return;
    std::optional<std::string> file = GetWebImgFile(name);
    std::error_code ec;
    if (file) std::filesystem::remove(*file, ec);
  };
  if (Tag == 3) {
    remove(PicName);
    return;
  }
  // A change without new picture bytes ends here: nothing is written and the old file stays.
  if ((Tag != 1 && Tag != 2) || Picture.empty() || NoOwnPicture(PicName)) return;
  std::optional<std::string> file = GetWebImgFile(PicName);
  if (!file) throw std::runtime_error("图片名称无效");
  if (!WriteWholeFile(*file, Picture)) throw std::runtime_error("图片文件写入失败");
  // The old file goes only after the new one is written, and not when both have the same name,
  // since that would delete the picture just saved.
  if (Tag == 2 && OldPicName != PicName) remove(OldPicName);
}

std::string TIntegrate::SetIntegrageteInfo(const std::string& InteArg, std::string_view PicStream) {
  TJson answer = {{"result", "成功"}};
  const TJson a = ParseJson(InteArg);
  // Text that is not a JSON object gives tag 0, which the range check below rejects.
  const int tag = a.is_object() ? JsonInt(a, "tag") : 0;
  if (tag < 1 || tag > 3) {
    answer["result"] = "失败";
    return JsonToAscii(answer);
  }
  try {
    std::string picture;
    // Inflating comes before any SQL, so bad or oversized picture data leaves the row as it was. A
    // delete ignores PicStream.
    if (tag != 3 && !PicStream.empty() && !UnzipBytesBounded(PicStream, kMaxPicture, picture))
      throw std::runtime_error("图片数据无效");
    std::string guid = JsonText(a, "guid"), picname = JsonText(a, "picname");
    // Adding skips this check because it makes its own name below. An empty name passes and means
    // no picture.
    for (const std::string& name : {picname, JsonText(a, "oldpicname")})
      if (tag != 1 && !name.empty() && !IsPlainName(name)) throw std::runtime_error("图片名称无效");
    // The url column holds Base64 text; ReadIntegrateRows decodes it again.
    const std::string url = MimeBase64(JsonText(a, "url"));
    std::string stored;  // the picture the row named before the change
    TDbQuery q = FQry.Pop();
    if (tag == 1) {
      guid = NewGuidString();
      // With a picture, the file is named after the new guid, so entries do not overwrite each
      // other's files; without one, the row points at the shared default.
      picname = picture.empty() ? std::string(kDefaultPicture) : guid + ".bmp";
      // The tag column takes "styleid", not the request's "tag", which only selects the operation.
      q.ExecSQL(
          "INSERT INTO integrate (guid, caption, url, picname, display, companyid, deptid, createtime, tag, "
          "messagestyleid, sortnumber) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {guid, JsonText(a, "caption"), url, picname, int64_t{JsonInt(a, "display")}, int64_t{JsonInt(a, "eid")},
           JsonText(a, "deptid"), NowText(), int64_t{JsonInt(a, "styleid")}, int64_t{JsonInt(a, "messagestyleid")},
           int64_t{JsonInt(a, "sortnumber")}});
    } else {
      q.Connection().StartTransaction();
      // FOR UPDATE locks the row until the commit, so the name in stored is still the one this
      // change replaces or deletes.
      TDbResult row = q.Open("SELECT picname FROM integrate WHERE guid = ? FOR UPDATE", {guid});
      if (row.Empty()) throw std::runtime_error("记录不存在");
      stored = row.Text(0, 0);
      if (tag == 2)
        q.ExecSQL(
            "UPDATE integrate SET caption = ?, url = ?, picname = ?, display = ?, messagestyleid = ?, sortnumber = ? "
            "WHERE guid = ?",
            {JsonText(a, "caption"), url, picname, int64_t{JsonInt(a, "display")}, int64_t{JsonInt(a, "messagestyleid")},
             int64_t{JsonInt(a, "sortnumber")}, guid});
      else
        q.ExecSQL("DELETE FROM integrate WHERE guid = ?", {guid});
      q.Connection().Commit();
    }
    // Set before the files are handled, so when only the picture fails the answer carries both the
    // error and the guid of the stored row.
    if (tag != 3) answer["guid"] = guid;
    // Only the files the row itself named are removed.
    if (tag == 3)
      SaveIntegratePic({}, stored, {}, 3);
    else
      SaveIntegratePic(picture, picname, stored, tag);
  } catch (const EDbError& e) {
    answer["result"] = DbErrorText(e);
  } catch (const std::exception& e) {
    answer["result"] = e.what();
  }
  return JsonToAscii(answer);
}

TJson TIntegrate::ReadIntegrateRows(const TJson& Arg) {
  const int64_t company = Arg.is_object() ? JsonInt(Arg, "eid") : 0;
  TDbQuery q = FQry.Pop();
  TDbResult r = q.Open(
      "SELECT guid, caption, url, picname, display, tag, sortnumber, messagestyleid FROM integrate "
      "WHERE companyid = ? ORDER BY tag, sortnumber, createtime",
      {company});
  TJson list = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i) {
    std::string url;
    // A url that does not decode as Base64 is passed on as it is stored.
    if (!Base64Decode(r.Text(i, 2), url)) url = r.Text(i, 2);
    list.push_back({{"guid", r.Text(i, 0)},
                    {"caption", r.Text(i, 1)},
                    {"url", url},
                    {"picname", r.Text(i, 3)},
                    {"display", r.Int(i, 4)},
                    {"tag", r.Int(i, 5)},
                    {"sortnumber", r.Int(i, 6)},
                    {"messagestyleid", r.Int(i, 7)}});
  }
  return list;
}

std::string TIntegrate::GetIntegragePicAsJsonStr(const std::string& InteArg) {
  return JsonToAscii(ReadIntegrateRows(ParseJson(InteArg)));
}

std::string TIntegrate::GetIntegragePic(const std::string& InteArg) { return GetIntegragePicAsJsonStr(InteArg); }

std::string TIntegrate::DownWebAndMsgPortalConfig(const std::string& InteArg, const std::string& Md5) {
  std::string list = GetIntegragePicAsJsonStr(InteArg);
  // The hash covers the exact JSON text, so a change in row order or in any field sends the whole
  // list again.
  if (MD5String(list) == Md5) list.clear();
  return list;
}

std::string TIntegrate::GetIntegragePicFile(const std::string& InteArg) {
  const TJson a = ParseJson(InteArg);
  if (!a.is_object()) return {};
  std::optional<std::string> file = GetWebImgFile(JsonText(a, "picname"));
  if (!file) return {};
  std::optional<std::string> bytes = LoadFileBytes(*file);
  return bytes ? *bytes : std::string();
}

std::string TIntegrate::DownWebAndMsgPortalPicture(const std::string& InteArg) {
  const std::string bytes = GetIntegragePicFile(InteArg);
  // Missing pictures stay empty text rather than becoming a zlib stream of nothing, so the caller
  // can test for empty.
  return bytes.empty() ? std::string() : ZipBytes(bytes);
}
