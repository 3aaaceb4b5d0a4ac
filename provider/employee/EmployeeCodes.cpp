// Telephony codes and the MSN account file.
#include <exception>

#include "base/FileUtils.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "employee/Employee.h"
#include "employee/TelephonySettings.h"

namespace tessaloy {

void TEmployee::GetAddCodeAndSerialNumber(int64_t UserId, TJson& Answer) {
  TDbQuery q = FQryPool.Pop();
  const TDbResult r = q.Open("SELECT addcode, serialnumber FROM AddCode WHERE userid = ?", {UserId});
  // The query is given up before the settings file and the key are read. r is still used below, so
  // it has to outlive the release.
  q.Release();
  const TTelephonySettings telephony = TTelephonySettings::FromFile(FFiles.Folder());
  const std::string key = KeyStore().Require(Keys::TelephonyKeyText);
  // A user without a row still gets both members, holding the enciphered empty text, so the answer
  // has the same five members for everyone.
  Answer["AddCode"] = EncryptString(r.Empty() ? std::string() : r.Text(0, 0), key);
  Answer["SerialNumber"] = EncryptString(r.Empty() ? std::string() : r.Text(0, 1), key);
  Answer["VoipUserID"] = EncryptString(telephony.VoipUserID, key);
  Answer["VOIPPassWord"] = EncryptString(telephony.VOIPPassWord, key);
  Answer["OperateCommIPNet"] = EncryptString(telephony.OperateCommIPNet, key);
}

std::string TEmployee::GetMsn(const TJson& Heads) {
  try {
    auto file = FFiles.MsnFile(JsonText(Heads, "userid"));
    if (!file) return {};
    const TJson account = ParseJson(LoadTextFileUtf8(*file));
    // JSON that is not an object is treated like a missing file. OnGetMsnNumber takes its digest
    // over this text, so a change in how it is written makes clients' stored digests differ.
    return account.is_object() ? JsonToAscii(account) : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace tessaloy
