/*
 * Turns the JSON text of a login answer into reply heads, treating missing text, a non-object and
 * an unusable id alike.
 */
#include "tessaloy/UserValidateAnswer.h"

TJson UserValidateAnswerHeads(const std::optional<std::string>& answer) {
  TJson heads = NewJsonObject();
  AddUserValidateAnswerHeads(answer, heads);
  return heads;
}

void AddUserValidateAnswerHeads(const std::optional<std::string>& answer, TJson& heads) {
  int32_t userId = -1;
  if (answer) {
    TJson parsed = ParseJson(*answer);
    if (parsed.is_object()) {
      userId = JsonInt(parsed, "userid", -1);
      // An id of 0 or below counts as no user: "UserPassword" and "UserInfo" are left out and
      // "Result" becomes -1.
      if (userId > 0) {
        heads["UserPassword"] = JsonText(parsed, "password");
        const auto info = parsed.find("userinfo");
        heads["UserInfo"] = info != parsed.end() && info->is_object() ? std::move(*info) : NewJsonObject();
      } else {
        userId = -1;
      }
    }
  }
  heads["Result"] = userId;
}
