#pragma once
// TEmployee: the per-user data of the request handlers and the user total: rights and
// limits, telephony codes, search by real name, base information and face picture, password
// change with the push to the mail server, vcard, id-to-name lists and contact codes.
// One object per request.
#include <cstdint>
#include <string>
#include <vector>

#include "DataFiles.h"
#include "base/SuperObjectEx.h"
#include "db/QryPool.h"
#include "sys/SharedMemory.h"

class TWinMailPlugin;

namespace tessaloy {

/// Contact code types of "GetUserOperatCommonCode".
enum class TOperatCommonOption { ocSms = 0, ocMeet = 1, ocTts = 2, ocFax = 3, ocPhoneWhile = 4, ocMail = 5 };

/// One limit key of a rights answer: its slot in "count" and the value kept for it.
struct TLimitObj {
  size_t index = 0;
  int64_t iValue = 0;
};

class TEmployee {
 public:
  /// Folder: the server's folder (trailing '/'); Mail: the process's mail plugin (nullptr:
  /// nothing is pushed).
  TEmployee(TQryPool& QryPool, std::string Folder, TWinMailPlugin* Mail = nullptr);

  /// Number of distinct users with a membership. Throws on a database error.
  int32_t GetUserTotal();

  /// Fills "right" and "count" of Answer; writes data/role/<companyid>/<userid> when the
  /// user has roles. Ids that are not decimal give empty arrays. Throws EDbError.
  void GetUserRoleAndRight(const std::string& CompanyId, const std::string& UserId, TJson& Answer);
  /// "AddCode", "SerialNumber", "VoipUserID", "VOIPPassWord", "OperateCommIPNet", each
  /// enciphered under the telephony key text. Throws EDbError.
  void GetAddCodeAndSerialNumber(int64_t UserId, TJson& Answer);
  /// Memberships of users whose realname contains Search's "realname"; "tag" other than 0
  /// throws (no reply).
  TJson GetEmployeeInfoByRealName(const TJson& Search);

  /// Kind 1: base information from Body; kind 2: password change from Request. 1 when the
  /// user's row was matched and changed, else 0.
  int Modifyuserinfo(int64_t UserId, const TJson& Request, TSharedMemory& Body, int Kind);
  /// Kind 3: a new face picture; its file name, empty on failure or for other kinds.
  std::string ModifyuserFaceinfo(int64_t UserId, int Kind, const std::string& Suffix, TSharedMemory& Picture);
  /// Kind 1: base information (Answer replaced, Stream filled unless ClientFile, the
  /// client's digest, is current); kind 2: the face file name check against ClientFile.
  void Requetuserinfo(int64_t UserId, int Kind, const std::string& ClientFile, TSharedMemory& Stream, TJson& Answer);
  /// The stored faceid (empty when none); the picture's bytes appended to Stream when present.
  std::string RequestFaceInfo(int64_t UserId, TSharedMemory& Stream);
  /// userid -> realname of the company's members in Stream; empty when Digest is current.
  void RequestUserIDRealName(int64_t CompanyId, const std::string& Digest, TSharedMemory& Stream);
  /// The vcard in Stream; nothing for an unknown user.
  void RequestUserVCardInfo(int64_t UserId, TSharedMemory& Stream);
  /// [{"id", "cd", "rn"}] of the listed users in Stream (nothing when no id is a decimal id).
  void RequetUserOperateCommoninfo(int CodeType, bool IsMobile, TSharedMemory& Stream, const TJson& UserIds);
  /// The MSN account file of Heads' "userid" as escaped JSON text; empty when missing,
  /// unreadable or the id is not decimal. Never throws.
  std::string GetMsn(const TJson& Heads);

  // Steps, public for their callers in this unit and its tests.
  int GetModifyBaseInfoSql(int64_t UserId, TSharedMemory& Body);
  int UpdateUserPassword(int64_t UserId, const TJson& Request);
  std::string SaveFacePicture(int64_t UserId, const std::string& Suffix, TSharedMemory& Picture);
  bool WriteFaceFile(const std::string& FileName, TSharedMemory& Picture);
  bool SaveFaceId(int64_t UserId, const std::string& Name);
  void ReadUserInfo(int64_t UserId, const std::string& Digest, TSharedMemory& Stream, TJson& Answer);
  void ReadUserFaceFile(int64_t UserId, const std::string& ClientFile, TJson& Answer);
  void PushPasswordToWinMail(const std::string& RealName, const std::string& UserName, const std::string& OrgPs);

 private:
  /// The trimmed captions of the user's departments, joined by ";".
  std::string DeptCaptions(TDbQuery& Query, int64_t UserId);
  std::string FaceId(TDbQuery& Query, int64_t UserId);

  TQryPool& FQryPool;
  TDataFiles FFiles;
  TWinMailPlugin* FMail;
};

}  // namespace tessaloy
