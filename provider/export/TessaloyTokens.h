#pragma once
// Call tokens of the library's data exports: one fixed text per export, shared by the
// library and the server's binding. Compared exactly; a call with another text does nothing.
namespace TessaloyToken {
// Braced (38 characters).
inline constexpr const char* OfflineMessageStore = "{8DCB5F91-5D85-4F84-AEEE-3C8972478205}";
inline constexpr const char* OfflineMessageConfirm = "{7BFB2C2E-1427-448A-B021-49B6D958FD22}";
inline constexpr const char* OfflineMessagePickUp = "{83DC1A36-C69D-48D4-AB21-4D9B19A7C7C2}";
inline constexpr const char* RefreshUserCache = "{37F0A543-E3C8-4A21-9ABF-AAE25563EDF1}";
inline constexpr const char* GetCompanysAndViews = "{8AF120D4-837C-454A-B89B-8410E3B1E60B}";
inline constexpr const char* GetViewsDetail = "{D7DE5B43-F2D3-4AE3-8102-BC497E8DF75F}";
inline constexpr const char* ValidateUserEx = "{5B93B5A4-87E4-499E-A922-8AC453B1E123}";
// Unbraced (36 characters).
inline constexpr const char* GetUserTotal = "FFFA1C3A-556D-422A-BAF4-0B39FADF371D";
inline constexpr const char* GetCompanyTree = "5A2CFF6B-2393-44BD-B988-BF7EECF9E12E";
inline constexpr const char* GetDeptTree = "1710257A-19C0-45F6-A91F-A415D340796E";
inline constexpr const char* GetDeptEmployee = "06A6FED5-337A-4DF4-851E-EBC36A2966D8";
inline constexpr const char* GetEmployeesByDeptEID = "D5B4D54B-95CA-46E5-B6C5-BC6EFBAE9B0F";
inline constexpr const char* GetFriendsDetail = "D4D40F07-5B8A-45E2-918F-6DC04596DD1C";
inline constexpr const char* AnalysLastActive = "6B31C601-CCCA-40B0-854D-29FC465AEB34";
}  // namespace TessaloyToken
