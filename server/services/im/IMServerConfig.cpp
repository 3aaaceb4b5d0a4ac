#include "im/IMServerConfig.h"

#include <fmt/format.h>

#include "base/FileUtils.h"
#include "base/Identifiers.h"
#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
#include "config/PubConfiger.h"

namespace {
std::string IpPort(TPubConfiger& c, const char* Section, const char* PortKey, int Def) {
  std::string ip = c.GetString(Section, "ip", ".");
  return fmt::format("{}:{}", ip, c.GetInteger(Section, PortKey, Def));
}
}  // namespace

TJson BuildServerConfigHeads(TPubConfiger& c) {
  TJson h = NewJsonObject();
  h["RelayTcpPrt"] = c.GetInteger("relayserver", "tcpport", 9200);
  h["RelayUdpPrt"] = c.GetInteger("relayserver", "udpport", 9200);
  h["FileSvrPrt"] = c.GetInteger("FileServer", "port", 9201);
  h["PicSvrPrt"] = c.GetInteger("PictureServer", "port", 9203);
  h["UpdateSvrPrt"] = c.GetInteger("UpdateServer", "port", 9202);
  h["DataSvrPrt"] = c.GetInteger("DataServer", "port", 9301);
  h["RelayTcpIPrt"] = IpPort(c, "relayserver", "tcpport", 9200);
  h["RelayUdpIpPrt"] = IpPort(c, "relayserver", "udpport", 9200);
  h["FileSvrIPrt"] = IpPort(c, "FileServer", "port", 9201);
  h["PicSvrIPrt"] = IpPort(c, "PictureServer", "port", 9203);
  h["UpdateSvrIPrt"] = IpPort(c, "UpdateServer", "port", 9202);
  h["DataSvrIPrt"] = IpPort(c, "DataServer", "port", 9301);
  h["GroupSvrIPrt"] = IpPort(c, "GroupChatServer", "port", 9204);
  h["VideoMeetSvrIPrt"] = IpPort(c, "video", "port", 9913);
  h["SMSSvrIPrt"] = IpPort(c, "SMS_MMS", "port", 9905);
  h["YunYingSvrIPrt"] = IpPort(c, "YunYing", "port", 9916);
  h["GMTTIME"] = LocalToGMT(Now());
  return h;
}

TJson BuildClientVersionHeads(TPubConfiger& c) {
  std::string ver = c.GetString("ClientVersion", "Version", "");
  if (ver.empty()) return nullptr;
  TJson h = NewJsonObject();
  h["Ver"] = ver;
  h["MinVer"] = c.GetString("ClientVersion", "MinVersion", "");
  h["SP"] = c.GetInteger("UpdateServer", "port", 9202);
  return h;
}

std::string LoadDoMainServerId(const std::string& Folder) {
  std::string file = Folder;
  IncludeBackslash(file);
  file += "DoMainServer.ID";
  std::string id = TrimString(LoadTextFileUtf8(file));
  if (id.empty()) {
    id = NewGuidString();
    SaveTextFileUtf8(file, id, false);
  }
  return id;
}
