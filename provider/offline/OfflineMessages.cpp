/*
 * Keeps undelivered messages for their receivers through three steps: Store writes the content
 * once and a relation row per receiver, PickUp reads what a user still waits for, and Confirm
 * removes the user's relations and then content nobody needs. PickUp deletes nothing, so a message
 * is answered again until it is confirmed. Content may sit in the row or in a file named by the
 * msgid; the readers look at the row first and then at the file, so messages stored under either
 * setting stay readable.
 */
#include "offline/OfflineMessages.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/FileUtils.h"
#include "base/TimeUtilsEx.h"
#include "log/SysLog.h"

namespace tessaloy {

namespace {
constexpr const char* kStoreLog = "OfflineMessageStore: Error -";

TDbDateTime ToDbDateTime(double t) {
  TDbDateTime d;
  if (!std::isfinite(t) || t < 0 || t > 2958465) return d;  // before 1899 or after 9999: the epoch
  int ms = 0;
  DecodeDateTime(t, d.year, d.month, d.day, d.hour, d.minute, d.second, ms);
  d.microsecond = ms * 1000;
  return d;
}

/// The JSON text of an array of strings, element by element, bounded.
class TTextArray {
 public:
  explicit TTextArray(size_t Limit) : FLimit(Limit) {}
  /// False (nothing added) when Text would pass the limit and the array is not empty.
  bool Add(const std::string& Text) {
    std::string item = JsonToAscii(TJson(Text));
    // The 2 counts the comma before the item and the closing bracket. With ["a" held (4 bytes) and
    // "b" to add (3 bytes), the sum is 9, the exact length of ["a","b"]. The first item skips the
    // test, so one oversized message cannot block a user's queue.
    if (FCount > 0 && FText.size() + item.size() + 2 > FLimit) return false;
    FText += FCount++ ? "," : "[";
    FText += item;
    return true;
  }
  std::string Text() const { return FCount ? FText + "]" : "[]"; }

 private:
  size_t FLimit;
  size_t FCount = 0;
  std::string FText;
};
}  // namespace

int64_t OfflineUserId(const TJson& Value) {
  if (Value.is_number_integer()) {
    const int64_t v = Value.get<int64_t>();
    return v >= 0 && v <= INT32_MAX ? v : -1;
  }
  if (Value.is_string()) {
    const auto& s = Value.get_ref<const std::string&>();
    // Ten digits at most keep stoll from overflowing. "2147483648" passes here and is refused by
    // the range check below; a sign, as in "-5", is refused as a non-digit.
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return -1;
    const int64_t v = std::stoll(s);
    return v <= INT32_MAX ? v : -1;
  }
  return -1;
}

TOfflineMessages::TOfflineMessages(TQryPool& Pool, std::string Folder, bool ToFile)
    : FPool(Pool), FFolder(std::move(Folder)), FToFile(ToFile) {}

std::string TOfflineMessages::MessageFile(const std::string& MsgId) const {
  auto f = JoinPlainName(FFolder + "data/OfflineMsg", MsgId);
  return f ? *f : std::string();
}

std::optional<std::string> TOfflineMessages::HeldContent(TDbConnection& Db, const std::string& MsgId) {
  // Run this inside a transaction: "for update" keeps the row locked until it ends, so the content
  // cannot be deleted between this check and the relation inserts.
  TDbResult r = Db.Query("select content from offlinemessage_content where msgid=? for update", {MsgId});
  if (r.Empty()) return std::nullopt;
  // A null content means that the text was stored as a file. If the file cannot be read the result
  // is empty text rather than nullopt, because the row does exist.
  if (!r.IsNull(0, 0)) return r.Text(0, 0);
  const std::string file = MessageFile(MsgId);
  auto bytes = file.empty() ? std::nullopt : LoadFileBytes(file);
  return bytes ? *bytes : std::string();
}

void TOfflineMessages::InsertRelations(TDbConnection& Db, const std::string& MsgId, const std::vector<int64_t>& Users,
                                       bool Ignore) {
  // 1200 receivers go out as 500, 500 and 200 rows; an empty list runs no statement.
  for (size_t at = 0; at < Users.size(); at += kRelationBatch) {
    const size_t n = std::min(kRelationBatch, Users.size() - at);
    std::string sql = Ignore ? "insert ignore into offlinemessage_relation(msgid,userid,flag) values"
                             : "insert into offlinemessage_relation(msgid,userid,flag) values";
    TDbParams params;
    params.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
      sql += i ? ",(?,?,0)" : "(?,?,0)";
      params.emplace_back(MsgId);
      params.emplace_back(Users[at + i]);
    }
    Db.Execute(sql, params);
  }
}

int32_t TOfflineMessages::Store(const TJson& Input) {
  if (!Input.is_object()) {
    SysLog().LogByTime(std::string(kStoreLog) + "the input is not a JSON object");
    return 1;
  }
  const std::string msgid = JsonText(Input, "msgid");
  const auto& c = Input.contains("content") ? Input["content"] : TJson();
  if (msgid.empty() || msgid.size() > 64 || !c.is_string()) {
    SysLog().LogByTime(std::string(kStoreLog) + "no msgid or content");
    return 1;
  }
  const std::string& content = c.get_ref<const std::string&>();
  const std::string file = MessageFile(msgid);
  // Checked only in file mode, where the msgid becomes a file name; in database mode it is just a
  // column value.
  if (FToFile && file.empty()) {
    SysLog().LogByTime(fmt::format("{}msgid [{}] is not a plain file name", kStoreLog, msgid));
    return 1;
  }
  std::vector<int64_t> users;
  if (Input.contains("userid") && Input["userid"].is_array())
    for (const auto& u : Input["userid"]) {
      // An unusable id is left out by itself, and the other receivers still get the message.
      const int64_t id = OfflineUserId(u);
      if (id >= 0) users.push_back(id);
    }
  const double createtime =
      Input.contains("createtime") && Input["createtime"].is_number() ? Input["createtime"].get<double>() : 0;
  const int32_t orderid = JsonInt(Input, "orderid", 0);

  try {
    TDbQuery q = FPool.Pop();
    TDbConnection& db = q.Connection();
    db.StartTransaction();
    if (auto held = HeldContent(db, msgid)) {
      if (*held != content) {
        db.Rollback();
        SysLog().LogByTime(fmt::format("{}msgid [{}] is already stored with other content; not stored", kStoreLog, msgid));
        return 1;
      }
      // Ignoring duplicates keeps the relations that the first attempt wrote and adds those still
      // absent.
      InsertRelations(db, msgid, users, true);  // a retry of a store whose answer was lost
      db.Commit();
      return 1;
    }
    if (FToFile) {
      std::error_code ec;
      std::filesystem::create_directories(FFolder + "data/OfflineMsg", ec);
      // The file is written before its row is committed, so a committed row does not point to a
      // file that was not written. A directory that could not be created shows up here as a failed
      // write, which leads to the answer 0 and a retry.
      if (!WriteWholeFile(file, content)) throw std::runtime_error("cannot write " + file);
      db.Execute("insert into offlinemessage_content(msgid,createtime,orderid) values(?,?,?)",
                 {msgid, ToDbDateTime(createtime), int64_t{orderid}});
    } else {
      db.Execute("insert into offlinemessage_content(msgid,content,createtime,orderid) values(?,?,?,?)",
                 {msgid, content, ToDbDateTime(createtime), int64_t{orderid}});
    }
    InsertRelations(db, msgid, users, false);
    db.Commit();
    return 1;
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string(kStoreLog) + e.what());
    return 0;
  }
}

std::string TOfflineMessages::PickUp(int64_t UserId) {
  TDbQuery q = FPool.Pop();
  TDbResult r = q.Open(
      "select c.msgid, c.content from offlinemessage_content c join offlinemessage_relation r on r.msgid=c.msgid "
      "where r.userid=? and r.flag=0 order by c.createtime, c.orderid, c.msgid",
      {UserId});
  // The rows are already in r, so the connection goes back to the pool before files are read.
  q.Release();
  TTextArray answer(kMaxPickUpBytes);
  for (size_t i = 0; i < r.RowCount(); ++i) {
    std::optional<std::string> text;
    if (!r.IsNull(i, 1) && !r.Text(i, 1).empty()) {
      text = r.Text(i, 1);
    } else {
      // A null or empty content column both lead to the file.
      const std::string file = MessageFile(r.Text(i, 0));
      if (!file.empty()) text = LoadFileBytes(file);
    }
    if (!text) continue;  // neither row nor file holds it
    // Stopping, rather than trying smaller messages further on, keeps the order. The rest comes in
    // a later pick-up, once messages before it are confirmed.
    if (!answer.Add(*text)) break;
  }
  return answer.Text();
}

void TOfflineMessages::Confirm(int64_t UserId, const TJson& MsgIds) {
  std::vector<std::string> ids;
  if (MsgIds.is_array())
    for (const auto& m : MsgIds)
      if (m.is_string() && !m.get_ref<const std::string&>().empty()) ids.push_back(m.get<std::string>());
  // Without ids there is nothing to delete, so no connection is taken.
  if (ids.empty() || UserId < 0) return;
  TDbQuery q = FPool.Pop();
  std::string sql;
  try {
    TDbConnection& db = q.Connection();
    for (size_t at = 0; at < ids.size(); at += kRelationBatch) {
      const size_t n = std::min(kRelationBatch, ids.size() - at);
      sql = "delete from offlinemessage_relation where userid=? and msgid in (";
      TDbParams params{UserId};
      for (size_t i = 0; i < n; ++i) {
        sql += i ? ",?" : "?";
        params.emplace_back(ids[at + i]);
      }
      sql += ")";
      db.Execute(sql, params);
    }
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format(" OfflineMessageConfirm: ERROR {} sql:={}", e.what(), sql));
    // The content stays when the relations could not be removed, since receivers may still wait
    // for it.
    return;
  }
  try {
    TDbConnection& db = q.Connection();
    for (const auto& id : ids) {
      // The test for remaining receivers is part of the delete itself. With two receivers, the
      // first confirmation deletes no content row and the second deletes one.
      const uint64_t gone = db.Execute(
          "delete from offlinemessage_content where msgid=? and not exists "
          "(select 1 from offlinemessage_relation r where r.msgid=?)",
          {id, id});
      // No row deleted means that someone still waits or the content is already gone, so the file
      // is left alone.
      if (gone == 0) continue;
      const std::string file = MessageFile(id);
      std::error_code ec;
      // The error code absorbs a missing file, which is normal for content kept in the row.
      if (!file.empty()) std::filesystem::remove(file, ec);
    }
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("OfflineMessageConfirm  error:") + e.what());
  }
}

}  // namespace tessaloy
