#pragma once
// TIntegrate: the web-integration and message-portal entries of the companies (table
// integrate) and their pictures, data/webimg/<picname> beside the server. The
// administration server adds, changes and deletes entries; the provider library hands the
// same entries and pictures to the messaging clients. One object per call; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/SuperObjectEx.h"
#include "db/QryPool.h"

class TIntegrate {
 public:
  /// The picture name of an entry without a picture of its own.
  static constexpr const char* kDefaultPicture = "default.bmp";
  /// A picture never inflates past this.
  static constexpr int64_t kMaxPicture = 64 * 1024 * 1024;

  /// ServerFolder: the folder that holds data/ (trailing '/').
  TIntegrate(TQryPool& Qry, std::string ServerFolder) : FQry(Qry), FServerFolder(std::move(ServerFolder)) {}

  // Administration side.
  /// InteArg {"tag": 1 add, 2 change, 3 delete, "guid", "caption", "url", "picname",
  /// "oldpicname", "display", "eid", "deptid", "styleid", "messagestyleid", "sortnumber"};
  /// PicStream the zlib stream of a new picture (may be empty). The JSON text of
  /// {"result": "成功" or the error, "guid"}; pictures change only after the row did.
  std::string SetIntegrageteInfo(const std::string& InteArg, std::string_view PicStream);
  /// The entry list of company "eid" as JSON text.
  std::string GetIntegragePic(const std::string& InteArg);
  /// The bytes of the picture "picname"; empty when missing or not a plain name.
  std::string GetIntegragePicFile(const std::string& InteArg);

  // Client side.
  /// The entry list of company "eid" as JSON text.
  std::string GetIntegragePicAsJsonStr(const std::string& InteArg);
  /// The entry list; empty when its MD5 equals Md5 (the caller's copy is current).
  std::string DownWebAndMsgPortalConfig(const std::string& InteArg, const std::string& Md5);
  /// The picture "picname" as a zlib stream; empty when missing or not a plain name.
  std::string DownWebAndMsgPortalPicture(const std::string& InteArg);

  /// The entries of company Arg["eid"] ("deptid" is not used) ordered by tag, sortnumber,
  /// createtime: {"guid","caption","url" (decoded),"picname","display","tag","sortnumber","messagestyleid"}.
  TJson ReadIntegrateRows(const TJson& Arg);
  /// data/webimg/<PicName> (the folder is created); nullopt when PicName is not a plain name.
  std::optional<std::string> GetWebImgFile(std::string_view PicName);
  /// After a stored change: tag 1 and 2 write Picture (inflated bytes) under PicName when it
  /// is not empty; tag 2 and 3 remove OldPicName when it names a file of its own. Throws
  /// std::runtime_error when a file cannot be written.
  void SaveIntegratePic(const std::string& Picture, const std::string& PicName, const std::string& OldPicName, int Tag);

 private:
  /// True for a name that is no picture of an entry's own (empty or the default).
  static bool NoOwnPicture(const std::string& PicName);

  TQryPool& FQry;
  const std::string FServerFolder;
};
