#pragma once
// The default browser. Main thread.
#include <string>

namespace corlane {

/// Opens Url in the desktop's default browser (or the handler installed for its scheme).
bool OpenURLInBrowser(const std::string& Url);

}  // namespace corlane
