#pragma once
// How much one client may make the services hold: counts and lengths of what it names, each
// declared once here. Past a bound the request (or the part past it) is refused and the
// refusal logged once per connection (TLimitLog).
#include <cstddef>

namespace ClientLimits {
/// Users and groups one main-server connection may put in its publish list.
inline constexpr size_t kMaxPublishBodys = 10000;
inline constexpr size_t kMaxPublishGroups = 1000;
/// Router groups one main-server connection may join through "GRP".
inline constexpr size_t kMaxClientGroups = 1000;
/// Longer group, list and subscription names are ignored.
inline constexpr size_t kMaxListNameLength = 256;

/// Users one user follows through the subscription service.
inline constexpr size_t kMaxSubscribe = 10000;

/// Receivers of one acknowledged message ("MsgSvrSend"): a notice to every employee of a
/// company of up to 100 000 staff goes as one message; a larger list is refused whole (the
/// sender gets no "MsgAck") rather than delivered to a part.
inline constexpr size_t kMaxMessageReceivers = 100000;

/// Chat groups one user may own (persistent and temporary together).
inline constexpr size_t kMaxGroupsPerOwner = 200;
/// Members of one chat group: a persistent group's message goes to all of them as one
/// acknowledged message.
inline constexpr size_t kMaxGroupMembers = kMaxMessageReceivers;
/// Bytes of a chat group's name, topic and notice ("Affiche") each.
inline constexpr size_t kMaxGroupTextLength = 8192;

/// Friend groups of one user, and members of one friend group.
inline constexpr size_t kMaxFriendGroups = 100;
inline constexpr size_t kMaxFriendGroupMembers = 1000;
}  // namespace ClientLimits
