/*
 * Reads the process's descriptor limit, tries to lift the soft value to its target, then logs and
 * returns the figures.
 */
#include "shell/DescriptorLimit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "log/SysLog.h"

namespace {
// The most a soft limit may be when the hard one is unlimited.
rlim_t KernelOpenMax() {
  std::ifstream f("/proc/sys/fs/nr_open");
  unsigned long long v = 0;
  // An unreadable file or a value of 0 falls back to 1048576.
  return (f >> v) && v > 0 ? static_cast<rlim_t>(v) : static_cast<rlim_t>(1048576);
}
}  // namespace

TDescriptorLimit RaiseDescriptorLimit() {
  TDescriptorLimit out;
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) {
    SysLog().LogByTime(std::string("descriptor limit: getrlimit failed: ") + std::strerror(errno));
    // After a failed query the figures are all 0 and Raised is false.
    return out;
  }
  out.Before = r.rlim_cur;
  const rlim_t target = r.rlim_max == RLIM_INFINITY ? KernelOpenMax() : r.rlim_max;
  std::string note;
  if (r.rlim_cur < target) {
    rlimit want = r;
    want.rlim_cur = target;
    if (::setrlimit(RLIMIT_NOFILE, &want) == 0) {
      out.Raised = true;
      // Updated only on success, so a failed raise reports the unchanged limit. Soft 1024 with
      // hard 4096 gives Before 1024, Soft 4096.
      r = want;
    } else {
      note = std::string(", raise failed: ") + std::strerror(errno);
    }
  }
  out.Soft = r.rlim_cur;
  out.Hard = r.rlim_max;
  const auto shown = [](rlim_t v) { return v == RLIM_INFINITY ? std::string("unlimited") : std::to_string(v); };
  SysLog().LogByTime("descriptor limit: soft " + shown(out.Before) + " -> " + shown(out.Soft) + ", hard " + shown(out.Hard) +
                     note);
  return out;
}
