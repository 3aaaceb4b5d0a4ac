#pragma once
// What the administrator of this login may use: the manager of company 0 (the multi-domain
// manager) works on every company and on the multi-domain setting, which only that manager
// may change; a company's manager works on that company and its views. Main thread.

namespace corlane {

/// Whether the login is the multi-domain manager's (company 0).
bool IsMultiDomainManager();
/// Why "多域管理" is not offered to a company's manager.
const char* MultiDomainRefusal();
/// Why "视图配置" is not offered to the multi-domain manager.
const char* ViewsRefusal();

}  // namespace corlane
