/*
 * An account change becomes an XML record that is handed to a function looked up by name in an
 * outside library. Server address and domain are read once, in the constructor, so later
 * configuration changes do not reach an existing object. PushuserToWinMail builds the record
 * twice: with the passwords for the call, without them for the log.
 */
#include "mail/WinMailPlugin.h"

#include <pugixml.hpp>
#include <sstream>

#include "base/KeyStore.h"
#include "base/TextUtils.h"
#include "config/ConfigKey.h"
#include "config/PubConfiger.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"

namespace {
using TMailUser = int (*)(const char16_t* accessCode, const char16_t* xml);

namespace MailKeys {
constexpr TTextKey IP{"WinMailServer", "ip", "127.0.0.1"};
constexpr TIntKey Port{"WinMailServer", "port", 6080, 0, 65535};
constexpr TTextKey Domain{"WinMailServer", "domain", "localhost"};
}  // namespace MailKeys
}  // namespace

TWinMailPlugin::TWinMailPlugin(const std::string& Folder, std::mutex& CallLock)
    : FLibrary(Folder + "winmail_plugin.so"), FCallLock(CallLock) {
  const std::string ip = MailKeys::IP.Read(PubConfiger());
  const int port = MailKeys::Port.Read(PubConfiger());
  FMailServer = ip + ":" + std::to_string(port);
  FMailDomain = MailKeys::Domain.Read(PubConfiger());
}

std::string TWinMailPlugin::BuildRecord(int Action, const std::string& RealName, const std::string& UserName,
                                        const std::string& Password, const std::string& NewPassword) const {
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  auto user = doc.append_child("user");
  user.append_child("action").text().set(Action);
  user.append_child("mailaddress").text().set(FMailServer.c_str());
  user.append_child("realname").text().set(RealName.c_str());
  // With the default domain, user "anna" becomes "anna@localhost". pugixml escapes characters such
  // as & and < when saving, so names cannot break the markup.
  user.append_child("username").text().set((UserName + "@" + FMailDomain).c_str());
  user.append_child("password").text().set(Password.c_str());
  user.append_child("newpassword").text().set(NewPassword.c_str());
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

void TWinMailPlugin::PushuserToWinMail(int Action, const std::string& RealName, const std::string& UserName,
                                       const std::string& Password, const std::string& NewPassword) {
  int result = 0;
  {
    // Held over both lookup and call, and let go before the log line is written.
    std::lock_guard<std::mutex> g(FCallLock);
    auto mailUser = reinterpret_cast<TMailUser>(FLibrary.Symbol("MailUser"));
    // Without the plugin the method ends here, before the access code is asked for.
    if (!mailUser) return;
    // Both strings are named variables because the plugin gets bare pointers into them, which must
    // stay valid until it returns.
    const std::u16string code = Utf8ToUtf16(KeyStore().Require(Keys::MailAccessCode));
    const std::u16string xml = Utf8ToUtf16(BuildRecord(Action, RealName, UserName, Password, NewPassword));
    try {
      result = mailUser(code.c_str(), xml.c_str());
    } catch (...) {
      // A C++ exception from the plugin is logged as result 0, just like a returned 0.
      result = 0;
    }
  }
  // The limit of 2048 replaces the default 256, which a record with long names could exceed.
  SysLog().LogByTime(" TEmployee.PushuserToWinMail RetrunValue:" + std::to_string(result) +
                     "xml:" + SafeLogText(BuildRecord(Action, RealName, UserName, "", ""), 2048));
}
