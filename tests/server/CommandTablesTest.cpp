// Every command table of the server against the commands its service must answer: each
// service holds exactly these, once each, and every row has its handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "AdminCommandNames.h"
#include "dynamic_data/IMDynamicDataServer.h"
#include "file/IMFileServer.h"
#include "file/IMFileServerA.h"
#include "group/IMGroupChatServer.h"
#include "im/IMDoMainServer.h"
#include "link/IMRouterAgent.h"
#include "link/IMRouterDevice.h"
#include "link/RouterLink.h"
#include "login/IMLoginServer.h"
#include "msg/ImMessageServer.h"
#include "presence/IMPresenceServer.h"
#include "relay/IMRelayServer.h"
#include "router/IMDoMainRouter.h"
#include "router/IMDoMainRouterDevice.h"
#include "server/DataManagerServer.h"
#include "subscribe/IMSubsicribeServer.h"
#include "update/ImUpdateServer.h"

namespace {
using TNames = std::vector<std::string>;

struct TTableCase {
  const char* Table;
  /// The table's commands as text, in table order, and whether each row has a handler.
  std::function<TNames()> Names;
  std::function<bool()> AllHandled;
  TNames Expected;
};

/// gtest names a case by its table, not by its bytes.
void PrintTo(const TTableCase& c, std::ostream* os) { *os << c.Table; }

template <class Table>
TTableCase Case(const char* Name, const Table& (*Get)(), TNames Expected) {
  return {
      Name,
      [Get] {
        TNames out;
        for (const auto& n : Get().Names()) {
          if constexpr (std::is_arithmetic_v<std::decay_t<decltype(n)>>)
            out.push_back(std::to_string(n));
          else
            out.push_back(n);
        }
        return out;
      },
      [Get] { return std::all_of(Get().Rows().begin(), Get().Rows().end(), [](const auto& r) { return r.Handler != nullptr; }); },
      std::move(Expected)};
}

const TTableCase kTables[] = {
    Case("main IM server, clients", &TIMDoMainServer::ClientCommands,
         {"LOGIN", "REG", "GRP", "MSG", "HEAT", "PresenceRegister", "PublishListUpdate", "States-Request", "StateGrpUpt"}),
    Case("main IM server, router", &TIMDoMainServer::RouterCommands,
         {"UserValidateResult", "TicketValidate", "SystemEmployeeTotalCountUpdate", "SystemEmployeeOnlineCountUpdate"}),
    Case("login service", &TImLoignServer::Commands, {"UserValidate"}),
    // 130, the key reply, is the agent's login: it is taken before the table, which holds the
    // frames of a logged-in agent.
    Case("presence server, agents", &TIMPresenceServer::AgentCommands, {"1", "1025", "1026", "1027", "1028"}),
    Case("presence server, router", &TIMPresenceServer::RouterCommands,
         {"States-Request", "StatesRequestA", "DomainPNF", "DomainPRSSvrHEAT"}),
    Case("subscription service", &TImSubscribeServer::Commands,
         {"Subscribe", "SubscribeUpdate", "UnSubscribe", "SubscribeKeep", "PNF"}),
    // "SysMsgSend" is the administration server's hand-over of a system message.
    Case("message service", &TImMessageServer::Commands, {"MsgSvrSend", "MsgConfirm", "SysMsgSend"}),
    Case("group chat service", &TIMGroupChatServer::Commands,
         {"GroupCreate", "GroupAddMember", "GroupRmvMember", "GroupAddManager", "GroupRemoveManager", "GroupRemove",
          "GroupInfoChange", "GroupChatMessage", "CmdGroupPicReadyNity", "GroupApplyNty", "GetGroupInfo", "GetGrpMembers",
          "UserGrpSearch"}),
    Case("dynamic data service", &TIMDynamicDataServer::Commands,
         {"GetCompanysAndViews", "GetViewsDetail", "GetCompanyTree", "GetDeptEmployee", "DbDllHandle", "GetDeptsEmpList",
          "GetEmployeesDetail", "GetOfflineMsg", "ConfirmOfflineMsg", "OfflineFileBind", "OfflineFileConfirm", "GetGlobalID",
          "SystemCacheDataUpdate"}),
    Case("dynamic data service, friend groups", &TIMDynamicDataServer::GroupCommands,
         {"GRPUPT", "GRPDEL", "GrpFrdGet", "FrdsDtlGet", "FrdsSubStates", "GRPRNM"}),
    Case("file service", &TIMFileServer::Commands,
         {"FileUpLoadBegin", "FileUpLoad", "FileUpLoadEnd", "DirList", "FSGet", "FileLoad", "HEAT"}),
    Case("picture file service", &TIMFileServerA::Commands, {"SimpleFileUpload", "FileLoad"}),
    Case("update service", &TIMUpdateServer::Commands, {"ChanllengeRevert", "HEAT", "FileLoad"}),
    Case("update service, before the challenge", &TIMUpdateServer::ChallengeCommands, {"ChanllengeRevert"}),
    Case("relay service", &TRelayServer::Commands, {"bind", "connect", "serverbind", "serverbindlogin"}),
    // 130 goes before the table here too.
    Case("router", &TIMDomainRouter::Commands, {"1026", "1027", "1028", "1029", "1", "1025", "1031"}),
    Case("router device", &TIMDomainRouterDevice::Commands, {"VerRangFetch"}),
    Case("router link", &TRouterLink::LinkCommands, {"2", "3"}),
    Case("router agent", &TIMRouterAgent::Commands, {"66560", "66561", "1030", "1031"}),
    Case("router device link", &TIMRouterDevice::Commands, {"1031"}),
    Case("administration data server", &TDataManagerServer::CommandTable, kAdminCommandNames),
    Case("administration sub-commands", &TDbProvideCeneterServer::SubCommands, {"MsnPost", "GetMsnNumber", "UserFriendInit"}),
};

class CommandTables : public testing::TestWithParam<TTableCase> {};
}  // namespace

TEST_P(CommandTables, HoldTheCommandsTheServiceAnswers) {
  const TTableCase& c = GetParam();
  const TNames names = c.Names();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), std::set<std::string>(c.Expected.begin(), c.Expected.end()));
  EXPECT_EQ(names.size(), c.Expected.size());
  EXPECT_TRUE(c.AllHandled());
}

INSTANTIATE_TEST_SUITE_P(EveryService, CommandTables, testing::ValuesIn(kTables), [](const auto& Info) {
  std::string name;
  for (const char* p = Info.param.Table; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
});

TEST(CommandTables, ServicesThatShareAQueueChoiceKeepItInTheirTables) {
  // The dynamic data service sends a friend-group command to its user's queue and every other
  // to the table of commands answered at once: no command is in both.
  for (const auto& n : TIMDynamicDataServer::GroupCommands().Names()) EXPECT_FALSE(TIMDynamicDataServer::Commands().Has(n)) << n;
  // The relay's line parser knows the commands of its table and no others.
  for (const auto& n : TRelayServer::Commands().Names()) {
    TJson line;
    EXPECT_EQ(TRelayServer::LineCommand(R"({"cmd":")" + n + R"("})", line), n);
  }
  TJson line;
  EXPECT_EQ(TRelayServer::LineCommand(R"({"cmd":"Bind"})", line), "");
}
