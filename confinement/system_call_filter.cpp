#include "system_call_filter.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "filter_rules.h"
#include "prebuilt_filters.h"

namespace confinement {
namespace {

// Loads prebuilt with the process's id put in its instruction process_id_at
// (none when that is past its end): tgkill may signal this process alone.
template <std::size_t N>
bool Load(const sock_filter (&prebuilt)[N], std::size_t process_id_at, bool under_valgrind) noexcept {
  sock_filter program[N];
  std::copy(prebuilt, prebuilt + N, program);
  if (process_id_at < N) program[process_id_at].k = static_cast<std::uint32_t>(::getpid());
  sock_fprog whole{static_cast<unsigned short>(N), program};
  // Valgrind (3.19) knows no seccomp call and warns of it; prctl it passes on.
  if (under_valgrind) return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &whole, 0, 0) == 0;
  // The process runs no code but its own, so it keeps speculative store
  // bypass: kernels that would otherwise turn the mitigation on for a
  // filtered process (before 5.16 by default) slow all of its computing.
  // The flag came with 4.17; before it the filter is loaded without it.
  if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW, &whole) == 0) return true;
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &whole, 0, 0) == 0;
}

}  // namespace

bool ApplySystemCallFilter(const TAllowance& allowance, bool under_valgrind) noexcept {
  // The usual allowances have their filters made at build time: making one
  // with libseccomp costs a CGI process more than its page (a quarter of a
  // millisecond), loading a made one a few microseconds.
  if (allowance.ExtraCalls.empty() && allowance.ServerConnections) {
    if (!under_valgrind && allowance.OpensFiles)
      return Load(kPrebuiltFilterServerConnections, kPrebuiltFilterServerConnectionsProcessIdAt, false);
  } else if (allowance.ExtraCalls.empty()) {
    if (under_valgrind) return Load(kPrebuiltFilterUnderValgrind, kPrebuiltFilterUnderValgrindProcessIdAt, true);
    if (allowance.OpensFiles) return Load(kPrebuiltFilterOpensFiles, kPrebuiltFilterOpensFilesProcessIdAt, false);
    return Load(kPrebuiltFilterNoFiles, kPrebuiltFilterNoFilesProcessIdAt, false);
  }
  // Any other allowance is made now (under valgrind, one with server
  // connections too); a process serving many requests makes it once. The filter needs nothing past the first seccomp
  // interface (3.5), loaded through prctl: saying so spares the library's probing of the kernel.
  seccomp_api_set(1);
  const TFilterPtr filter = BuildSystemCallFilter(allowance, under_valgrind, static_cast<int>(::getpid()));
  return filter != nullptr && seccomp_load(filter.get()) == 0;
}

bool SystemCallFilterAvailable() noexcept {
  // Asked to load a filter from a null address, a kernel with filter mode
  // fails on reading it (EFAULT) before it checks or loads anything; one
  // without it refuses the mode itself (EINVAL).
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, nullptr, 0, 0) != 0 && errno == EFAULT;
}

}  // namespace confinement
