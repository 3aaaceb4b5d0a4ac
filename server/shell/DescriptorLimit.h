#pragma once
// The process's limit on open descriptors: every connection holds one, so `server` runs
// at its hard limit rather than at the soft limit it inherited.
#include <cstdint>

struct TDescriptorLimit {
  uint64_t Soft = 0, Hard = 0;  // after the raise
  uint64_t Before = 0;          // the soft limit found at start
  bool Raised = false;
};

/// Raises the soft RLIMIT_NOFILE to the hard limit (to the kernel's nr_open when the hard
/// limit is unlimited) and logs the figures. Once, at start-up, before threads open sockets.
TDescriptorLimit RaiseDescriptorLimit();
