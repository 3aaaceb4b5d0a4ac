/*
 * Turns configuration values into the JSON heads of the two greetings and keeps the server's
 * identity in a text file. The head builders read through typed keys and leave sending to the
 * caller. The id is loaded if present and created otherwise, so later starts find the same one.
 */
#include "im/IMServerConfig.h"

#include <fmt/format.h>

#include "base/FileUtils.h"
#include "base/Identifiers.h"
#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
#include "config/ConfigKey.h"
#include "service_base/ServiceAddresses.h"

namespace {
namespace ClientVersionKeys {
constexpr TTextKey Version{"ClientVersion", "Version", ""};
constexpr TTextKey MinVersion{"ClientVersion", "MinVersion", ""};
}  // namespace ClientVersionKeys

std::string IpPort(TPubConfiger& c, const TTextKey& IP, const TIntKey& Port) {
  std::string ip = IP.Read(c);
  return fmt::format("{}:{}", ip, Port.Read(c));
}
}  // namespace

TJson BuildServerConfigHeads(TPubConfiger& c) {
  namespace A = ServiceAddresses;
  TJson h = NewJsonObject();
  h["RelayTcpPrt"] = A::RelayTcpPort.Read(c);
  h["RelayUdpPrt"] = A::RelayUdpPort.Read(c);
  h["FileSvrPrt"] = A::FilePort.Read(c);
  h["PicSvrPrt"] = A::PicturePort.Read(c);
  h["UpdateSvrPrt"] = A::UpdatePort.Read(c);
  h["DataSvrPrt"] = A::DataPort.Read(c);
  // The same port keys serve the bare port fields above and these joined fields, so the two forms
  // agree: port 8000 appears as 8000 there and as "ip:8000" here.
  h["RelayTcpIPrt"] = IpPort(c, A::RelayIP, A::RelayTcpPort);
  h["RelayUdpIpPrt"] = IpPort(c, A::RelayIP, A::RelayUdpPort);
  h["FileSvrIPrt"] = IpPort(c, A::FileIP, A::FilePort);
  h["PicSvrIPrt"] = IpPort(c, A::PictureIP, A::PicturePort);
  h["UpdateSvrIPrt"] = IpPort(c, A::UpdateIP, A::UpdatePort);
  h["DataSvrIPrt"] = IpPort(c, A::DataIP, A::DataPort);
  h["GroupSvrIPrt"] = IpPort(c, A::GroupChatIP, A::GroupChatPort);
  h["VideoMeetSvrIPrt"] = IpPort(c, A::VideoIP, A::VideoPort);
  h["SMSSvrIPrt"] = IpPort(c, A::SmsMmsIP, A::SmsMmsPort);
  h["YunYingSvrIPrt"] = IpPort(c, A::YunYingIP, A::YunYingPort);
  // The time at which the heads are built, not the time at which a client receives them.
  h["GMTTIME"] = LocalToGMT(Now());
  return h;
}

TJson BuildClientVersionHeads(TPubConfiger& c) {
  std::string ver = ClientVersionKeys::Version.Read(c);
  // A null value, not an empty object, tells the caller that there is no version to announce.
  if (ver.empty()) return nullptr;
  TJson h = NewJsonObject();
  h["Ver"] = ver;
  h["MinVer"] = ClientVersionKeys::MinVersion.Read(c);
  h["SP"] = ServiceAddresses::UpdatePort.Read(c);
  return h;
}

std::string LoadDoMainServerId(const std::string& Folder) {
  std::string file = Folder;
  IncludeBackslash(file);
  file += "DoMainServer.ID";
  std::string id = TrimString(LoadTextFileUtf8(file));
  // A file holding only white space trims to empty and gets a new id too.
  if (id.empty()) {
    id = NewGuidString();
    SaveTextFileUtf8(file, id, false);
  }
  return id;
}
