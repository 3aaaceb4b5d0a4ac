/*
 * Moves the login form's values between a settings struct and the [login] section, and the address
 * history between a vector and a text file. Reading starts from the struct's defaults and
 * overrides a field only where its key holds something usable, so a damaged file still gives a
 * complete result. Writing seals the password before it touches the file and narrows the file's
 * mode last.
 */
#include "console/ui/core/LoginSettings.h"

#include <sys/stat.h>

#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "config/IniFile.h"
#include "console/ui/core/RememberedPassword.h"

namespace corlane {

namespace {
constexpr const char* kSection = "login";

// Takes "true" and "false" in any letter case, then digits: "007" is true, "000" is false, and a
// word such as "yes" gives Def. The digits are scanned, not converted, so a very long number
// cannot overflow.
bool ReadBool(const TIniFile& Ini, const char* Key, bool Def) {
  auto v = Ini.Read(kSection, Key);
  if (!v) return Def;
  const std::string t = LowerCase(TrimString(*v));
  if (t == "true") return true;
  if (t == "false") return false;
  if (!IsDecimalText(t)) return Def;
  return t.find_first_not_of('0') != std::string::npos;
}
}  // namespace

TLoginSettings ReadLoginSettings(const TConsoleFolder& Folder) {
  const TIniFile ini = IniStore::Load(Folder.ZvServerIni());
  TLoginSettings s;
  if (auto v = ini.Read(kSection, "ip")) s.ip = *v;
  // Fewer than 10 characters means 999999999 at most, which keeps std::stoi within int32_t and
  // from throwing; a longer text leaves the default port.
  if (auto v = ini.Read(kSection, "port"); v && IsDecimalText(TrimString(*v)) && TrimString(*v).size() < 10)
    s.port = std::stoi(TrimString(*v));
  if (auto v = ini.Read(kSection, "username")) s.username = *v;
  s.saveps = ReadBool(ini, "saveps", false);
  if (s.saveps)
    if (auto v = ini.Read(kSection, "password"); v && !v->empty()) {
      TRememberedPassword p = UnprotectPassword(*v);
      s.password = p.Text;
      s.passwordLegacy = p.Legacy;
    }
  if (auto v = ini.Read(kSection, "eid")) s.eid = *v;
  return s;
}

bool WriteLoginSettings(const TConsoleFolder& Folder, const TLoginSave& Values) {
  std::string sealed;
  if (Values.saveps) {
    // An empty result counts as failure. Returning here, ahead of Touch and Update, leaves the
    // stored settings as they were.
    sealed = ProtectPassword(Values.password);
    if (sealed.empty()) return false;
  }
  const std::string path = Folder.ZvServerIni();
  IniStore::Touch(path);
  const bool ok = IniStore::Update(path, [&](TIniFile& ini) {
    ini.Write(kSection, "ip", Values.ip);
    ini.Write(kSection, "port", Values.port);
    ini.Write(kSection, "username", Values.username);
    ini.Write(kSection, "saveps", Values.saveps ? "1" : "0");
    // In the unticked case the old value is unprotected just to learn its form; the text itself is
    // dropped.
    if (Values.saveps) {
      ini.Write(kSection, "password", sealed);
    } else if (auto old = ini.Read(kSection, "password"); old && !old->empty() && UnprotectPassword(*old).Legacy) {
      ini.Erase(kSection, "password");
    }
    ini.Write(kSection, "eid", Values.eid);
  });
  // It may hold the (protected) password: readable by its owner only.
  return ok && ::chmod(path.c_str(), 0600) == 0;
}

std::vector<std::string> LoadServerList(const TConsoleFolder& Folder) {
  std::vector<std::string> out;
  const std::string text = LoadTextFileUtf8(Folder.IpList());
  for (std::string& line : DelimitedToStringList("\n", text)) {
    // Splitting at "\n" leaves the "\r" of a CRLF file on each piece, so "a\r\nb\r\n" gives "a"
    // and "b". Pieces that end up empty are skipped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

bool SaveServerList(const TConsoleFolder& Folder, const std::vector<std::string>& Items) {
  std::string text;
  for (const std::string& s : Items) text += s + "\r\n";
  return WriteWholeFile(Folder.IpList(), text, 0644);
}

}  // namespace corlane
