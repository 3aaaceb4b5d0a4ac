#include "tessaloy/UserValidateAnswer.h"

TJson UserValidateAnswerHeads(const std::optional<std::string>& answer) {
  TJson heads = NewJsonObject();
  int32_t userId = -1;
  if (answer) {
    const TJson parsed = ParseJson(*answer);
    if (parsed.is_object()) {
      userId = JsonInt(parsed, "userid", -1);
      if (userId > 0) {
        heads["UserPassword"] = JsonText(parsed, "password");
        heads["UserInfo"] = parsed.contains("userinfo") && parsed["userinfo"].is_object() ? parsed["userinfo"] : NewJsonObject();
      } else {
        userId = -1;
      }
    }
  }
  heads["Result"] = userId;
  return heads;
}
