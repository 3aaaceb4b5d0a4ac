// Handlers of one user's own data: base information, face picture, password, rights and
// telephony codes.
#include "IdList.h"
#include "TessaloyLibrary.h"
#include "dbhandle/RequestHandlers.h"
#include "employee/Employee.h"

namespace tessaloy {

namespace {
TEmployee Employee() { return TEmployee(Library().QryPool(), Library().Folder()); }

// An id that is missing or not decimal becomes -1 instead of ending the request, so the handlers
// carry on with it.
int64_t UserIdOf(const TJson& Heads) { return DecimalId(JsonText(Heads, "userid")).value_or(-1); }

// The reply of a password change carries no password back.
void DropPasswords(TJson& Heads) {
  auto it = Heads.find("requestarg");
  if (it == Heads.end()) return;
  // "requestarg" may be an object or a text holding one. The form is remembered so that the reply
  // returns it in the form it came in.
  const bool text = it->is_string();
  TJson arg = text ? ParseJson(it->get_ref<const std::string&>()) : *it;
  if (!arg.is_object()) return;
  // Just these three members go: {"ps":"x","a":1} becomes {"a":1}.
  for (const char* secret : {"oldps", "ps", "orgps"}) arg.erase(secret);
  *it = text ? TJson(JsonToAscii(arg)) : std::move(arg);
}
}  // namespace

// "requestfun" selects the work. A value that matches neither branch gets its own heads back with
// an empty body.
void TRequestHandlers::OnGetUserInfo(TDbHandleRequest& r) {
  const TJson& heads = r.Heads();
  const std::string fun = JsonText(heads, "requestfun");
  const int64_t user = UserIdOf(heads);
  TEmployee employee = Employee();
  if (fun == "GetUserBaseInfo") {
    TJson answer = NewJsonObject();
    TSharedMemory info;
    employee.Requetuserinfo(user, 1, JsonText(heads, "requestvalue"), info, answer);
    Reply(r, answer, info.View());
    return;
  }
  if (fun == "GetUserFaceInfo") {
    const std::string clientFile = JsonText(HeadJson(heads, "requestarg"), "GetUserInfo_FileName");
    // Kind 2 only compares file names and reports through check; the stream is there because the
    // signature asks for one.
    TSharedMemory unused;
    if (!clientFile.empty()) {
      TJson check = NewJsonObject();
      employee.Requetuserinfo(user, 2, clientFile, unused, check);
      // The name coming back unchanged means the client's picture is current. The reply confirms
      // that name and echoes the request's body, and the stored picture is not read.
      if (JsonText(check, "GetUserInfo_FileName") == clientFile) {
        TJson answer = heads;
        answer["GetUserInfo_FileName"] = clientFile;
        ReplyEcho(r, answer);
        return;
      }
    }
    TSharedMemory picture;
    TJson answer = heads;
    answer["GetUserInfo_Result"] = employee.RequestFaceInfo(user, picture);
    // The empty name tells the client that its own file was not confirmed; the body holds the
    // stored picture, if there is one.
    answer["GetUserInfo_FileName"] = "";
    Reply(r, answer, picture.View());
    return;
  }
  Reply(r, heads, {});
}

void TRequestHandlers::OnSetUserInfo(TDbHandleRequest& r) {
  const TJson& heads = r.Heads();
  const std::string fun = JsonText(heads, "requestfun");
  const int64_t user = UserIdOf(heads);
  // Stays "0" for an unknown "requestfun", which is still answered.
  std::string result = "0";
  if (fun == "SetUserBaseInfo") {
    result = Employee().Modifyuserinfo(user, NewJsonObject(), r.Content(), 1) == 1 ? "1" : "0";
  } else if (fun == "SetUserPassWordInfo") {
    // Built here and not through Employee(), since a password change is also pushed to the mail
    // server and the helper passes no plugin.
    TEmployee employee(Library().QryPool(), Library().Folder(), &Library().MailPlugin());
    result = employee.Modifyuserinfo(user, HeadJson(heads, "requestarg"), r.Content(), 2) == 1 ? "1" : "0";
  } else if (fun == "SetUserFaceInfo") {
    // Unlike the other branches this yields the new picture's file name, empty on failure, and not
    // "1" or "0".
    result = Employee().ModifyuserFaceinfo(user, 3, JsonText(HeadJson(heads, "requestarg"), "subfix"), r.Content());
  }
  TJson answer = heads;
  // Works on the copy, after the change has read the passwords from the request's own heads and
  // before the reply is sent.
  DropPasswords(answer);
  answer["SetUserInfo_Result"] = result;
  ReplyEcho(r, answer);
}

void TRequestHandlers::OnRoleRight(TDbHandleRequest& r) {
  TJson answer = NewJsonObject();
  // Both ids are passed on as text; ones that are not decimal lead to empty arrays, not to a
  // missing reply.
  Employee().GetUserRoleAndRight(JsonText(r.Heads(), "companyid"), JsonText(r.Heads(), "userid"), answer);
  ReplyEcho(r, answer);
}

void TRequestHandlers::OnAddCodeAndSerialNumber(TDbHandleRequest& r) {
  TJson answer = NewJsonObject();
  Employee().GetAddCodeAndSerialNumber(UserIdOf(r.Heads()), answer);
  ReplyEcho(r, answer);
}

}  // namespace tessaloy
