#pragma once
// TOfflineMessages: the messages the message service could not deliver in time, kept for
// their receivers until each confirms. Which receiver waits for which message is always in
// the database (offlinemessage_relation); the message's wire text is kept verbatim either in
// offlinemessage_content.content or, with [DataServer] OfflineMessageToFile, in the file
// data/OfflineMsg/<msgid> of the host program's folder.
#include <cstdint>
#include <string>

#include "base/SuperObjectEx.h"
#include "config/ConfigKey.h"
#include "db/QryPool.h"

namespace tessaloy {

namespace OfflineMessageKeys {
inline constexpr TBoolKey ToFile{"DataServer", "OfflineMessageToFile", false};
}

class TOfflineMessages {
 public:
  /// Receivers per multi-row relation insert.
  static constexpr size_t kRelationBatch = 500;
  /// JSON text a pick-up answers before it stops (the first message always goes).
  static constexpr size_t kMaxPickUpBytes = 8 * 1024 * 1024;

  /// Folder: the host program's folder (trailing '/'); ToFile: the storage mode.
  TOfflineMessages(TQryPool& Pool, std::string Folder, bool ToFile);

  /// Stores {"msgid", "content", "createtime", "orderid", "userid": [ids]} in one transaction.
  /// 1 when stored, already stored, or refused for good (bad input, a msgid held with other
  /// content); 0 when it could not be written and a retry may succeed. Logged. Any thread.
  int32_t Store(const TJson& Input);
  /// The user's waiting messages, oldest first (createtime, then orderid), as a JSON array of
  /// their wire texts, at most kMaxPickUpBytes of it. Throws on a database error.
  std::string PickUp(int64_t UserId);
  /// Removes the user's waits for the listed msgids, then the content (and file) of each
  /// msgid nobody waits for any more. Logged on error. Any thread.
  void Confirm(int64_t UserId, const TJson& MsgIds);

  /// The message file of a plain-name msgid; empty for any other.
  std::string MessageFile(const std::string& MsgId) const;

 private:
  /// Content already held for MsgId (nullopt: no row).
  std::optional<std::string> HeldContent(TDbConnection& Db, const std::string& MsgId);
  void InsertRelations(TDbConnection& Db, const std::string& MsgId, const std::vector<int64_t>& Users, bool Ignore);

  TQryPool& FPool;
  const std::string FFolder;
  const bool FToFile;
};

/// A user id of a JSON value (a number or a decimal text); -1 for anything else.
int64_t OfflineUserId(const TJson& Value);

}  // namespace tessaloy
