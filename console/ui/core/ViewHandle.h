#pragma once
// TView_Handle: one request of the view pages ("viewlist", "viewinfo", "viewhandle") and its
// answer. It frees itself once the answer (or no answer) is in; it is owned by the page that
// made it, so a page that is gone takes it along and is never called back. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/SuperObjectEx.h"

namespace corlane {

class TIMPacket;
class TRequestQueue;

/// One view of a "viewlist" answer.
struct TViewListItem {
  int32_t viewid = 0;
  std::string caption, description;
  int32_t defaultright = 0, companyid = 0;
};

/// The answer routes ("CurrProcessState").
enum TViewHandleState : int32_t { vhSave = 0, vhDelete = 1, vhDetail = 2, vhList = 3 };

class TView_Handle : public QObject {
  Q_OBJECT

 public:
  /// (result, "tagex", the JSON sent or the detail text).
  using TEventCallback = std::function<void(const std::string& result, int32_t tagex, const std::string& asjson)>;
  using TListCallback = std::function<void(const std::vector<TViewListItem>& Views)>;

  /// Owner: the page (its end ends the request). viewright: the view's default right.
  TView_Handle(QObject* Owner, int32_t viewright);

  int32_t action() const { return ftag; }
  const std::string& json() const { return FAddJson; }

  /// "viewlist" of company Eid.
  void getviewlist(int32_t Eid, TListCallback OnEvent);
  /// "viewinfo": OnEvent gets the detail text (empty when the answer had none).
  void getviewinfo(int32_t viewid, int32_t tagex, TEventCallback OnEvent);
  /// "viewhandle" with a save object (BuildViewSave): OnEvent gets "result" and the JSON sent.
  void view_addtree(const TJson& Save, int32_t tagEx, TEventCallback OnEvent);
  /// "viewhandle" with a delete object.
  void view_del(const TJson& Delete, int32_t tagEx, TEventCallback OnEvent);

  /// The views of a "viewlist" answer's content.
  static std::vector<TViewListItem> ParseViewList(const std::string& Body);

 private:
  void Send(const std::string& Cmd, TJson Heads, int32_t State, const TJson& Session = TJson());
  void Over(TIMPacket* Packet);

  int32_t ftag = 0;
  int32_t fviewright;
  std::string FAddJson;
  TRequestQueue* FTask;
  TEventCallback FOnEvent;
  TListCallback FOnList;
};

}  // namespace corlane
