#pragma once
// Command numbers of the router link, and the well-known router names and groups.
#include <cstdint>

namespace RouterCmd {
inline constexpr int32_t CMDKeepAlive = 1;
inline constexpr int32_t CMDKeepAliveReply = 129;
inline constexpr int32_t CMDS2SKeyQuery = 2;
inline constexpr int32_t CMDS2SKeyQueryReply = 130;
inline constexpr int32_t CMDS2SLoginResult = 3;
inline constexpr int32_t CMDRouterInit = 1025;
inline constexpr int32_t CMDRouterInitReply = 66560;
inline constexpr int32_t CMDBodyRegister = 1026;
inline constexpr int32_t CMDBodyRegisterReply = 66561;
inline constexpr int32_t CMDBodyUnRegister = 1027;
inline constexpr int32_t CMDGroupRegister = 1028;
inline constexpr int32_t CMDGroupUnRegister = 1029;
inline constexpr int32_t CMDBodyForceOffLine = 1030;
inline constexpr int32_t CMDRouterMessage = 1031;
}  // namespace RouterCmd

namespace RouterNames {
inline constexpr const char* SystemLoginServer = "SystemLoginServer";
inline constexpr const char* SystemPresenceServer = "SystemPresenceServer";
inline constexpr const char* SystemSubscribeServer = "SystemSubscribeServer";
inline constexpr const char* SystemMessageServer = "SystemMessageServer";
inline constexpr const char* SystemGroupChatServer = "SystemGroupChatServer";
inline constexpr const char* IMDynamicDataAppServer = "IMDynamicDataAppServer";
inline constexpr const char* SystemRouterDevice = "SystemRouterDevice";
}  // namespace RouterNames

namespace RouterGroups {
inline constexpr const char* MainServerGroup = "6A6D6ED4-6D3F-46AC-A5B2-891ADDE1EB79";
inline constexpr const char* PresenceServerGroup = "54D3A025-509A-4178-BAD3-C118CFCCB23D";
inline constexpr const char* SubscribeServerGroup = "26C19481-09FB-4143-8E06-76B86499880E";
inline constexpr const char* DynamicDataServerGroup = "6564DA44-0A37-4602-A912-FE23BF7D0568";
inline constexpr const char* GroupChatServerGroup = "DE2E70A6-B529-4C63-AE4B-866D984C0903";
}  // namespace RouterGroups

/// Message types of a router message.
inline constexpr int32_t kRouterMessageText = 0;    // one text packet or a client's content
inline constexpr int32_t kRouterMessageBinary = 1;  // a whole binary packet (router to super router)
