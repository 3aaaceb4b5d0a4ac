/*
 * Reads and saves a company's start page through one server command, "NewPage". Both requests use
 * state 0 and so share a handler; the "action" number stored with each request tells them apart
 * when the answer comes. A read's body is parsed into a TNewPage, while a save yields just the
 * "state" text from the answer's heads.
 */
#include "console/ui/core/NewPageCore.h"

#include "console/net/ConsoleHeads.h"

namespace corlane {

namespace {
enum TNewPageAction : int32_t { npRead = 0, npSave = 1 };
}  // namespace

TRequest NewPageReadRequest(int32_t CompanyId) {
  return {"NewPage", {{"GetNewPage", "GetNewPage"}, {"companyid", CompanyId}}, 0, {{"action", npRead}}, {}};
}

TRequest NewPageSaveRequest(const TNewPage& Page) {
  return {"NewPage",
          {{"SaveNewPage", "SaveNewPage"},
           {"companyid", Page.CompanyId},
           {"PopNewPage", Page.Pop},
           {"URL", Page.Url},
           {"TITLE", Page.Title.empty() ? std::string("新闻页") : Page.Title},
           {"Width", Page.Width},
           {"Height", Page.Height}},
          0,
          {{"action", npSave}},
          {}};
}

// Only a body that is no JSON object gives nullopt; single fields are not checked for presence.
std::optional<TNewPage> ParseNewPage(const std::string& Body) {
  const TJson page = ParseJson(Body);
  if (!page.is_object()) return std::nullopt;
  TNewPage p;
  p.CompanyId = JsonInt(page, "companyid");
  // The type is tested before get<bool>(), which throws on another type. A number 1 or a text
  // "true" therefore counts as false.
  p.Pop = page.contains("PopNewPage") && page["PopNewPage"].is_boolean() && page["PopNewPage"].get<bool>();
  p.Url = JsonText(page, "URL");
  p.Title = JsonText(page, "TITLE");
  p.Width = JsonInt(page, "Width");
  p.Height = JsonInt(page, "Height");
  return p;
}

TNewPageCore::TNewPageCore(QObject* Owner, std::function<void(const TNewPage& Page)> Read,
                           std::function<void(const std::string& State)> Saved)
    : QObject(Owner), FTask(new TRequestQueue(this)) {
  FTask->Routes().Register(0, [Read = std::move(Read), Saved = std::move(Saved)](TIMPacket* p, TIMPacket* r) {
    // The request packet r is needed to learn the action. An answer without content is dropped for
    // both actions, so neither callback runs.
    if (!r || p->ContentSize() <= 0) return;
    // The action is read from the request's heads, not the answer's, so it does not depend on the
    // server echoing it.
    if (GetRequestSessionInt(r->Heads(), "action") == npSave) {
      Saved(JsonText(p->Heads(), "state"));
      return;
    }
    // An unreadable body calls nothing, and the page keeps what it shows.
    if (const std::optional<TNewPage> page = ParseNewPage(PacketBody(p))) Read(*page);
  });
}

TNewPageCore::~TNewPageCore() { FTask->Clear(); }

void TNewPageCore::Ask(int32_t CompanyId) { FTask->Send(NewPageReadRequest(CompanyId)); }

void TNewPageCore::Save(const TNewPage& Page) { FTask->Send(NewPageSaveRequest(Page)); }

}  // namespace corlane
