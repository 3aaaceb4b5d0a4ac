#pragma once
// One cached login row: a user in one company.
#include <cstdint>
#include <string>

namespace tessaloy {

struct TUserInfor {
  int32_t UserID = 0;
  std::string UserName;
  std::string PassWord;  // the stored digest
  std::string RealName;
  std::string Mobile;
  std::string Mail;
  int32_t CompanyID = 0;
};

}  // namespace tessaloy
