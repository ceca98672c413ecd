#pragma once
// The rules of the system call filter: the plan of an allowance's filter,
// and libseccomp's filter of that plan, which at build time is what the
// prebuilt programs are checked against and at run time the filter of an
// allowance with extra calls.
#include <fcntl.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "process_confinement.h"

namespace confinement {

// What the filter of an allowance allows, by call number on this
// architecture: the calls allowed whatever their arguments, and the few
// whose arguments it checks.
struct TFilterPlan {
  std::vector<int> plain;
  // open and openat pass without O_WRONLY, O_RDWR, O_CREAT and O_TRUNC.
  bool opens_files = false;
  // mmap and mprotect pass without PROT_EXEC (else they are plain).
  bool checks_memory = true;
  // tgkill passes only for the process itself (else it is plain).
  bool checks_signals = true;
  // fcntl never makes another process a descriptor's owner (F_SETOWN,
  // F_SETOWN_EX), which would send it signals: always checked.
  // socket passes for a stream socket of kServerSocketFamilies, of the
  // family's own protocol (0), with no flag but kServerSocketFlags; the
  // calls of a connection (kServerCalls in filter_rules.cpp) are plain.
  bool server_connections = false;
};

// Flags that make an open write, create or truncate.
inline constexpr std::uint32_t kWritingOpenFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;

// The families of the sockets a server connection makes: a folder's socket,
// IPv4 and IPv6.
inline constexpr std::uint32_t kServerSocketFamilies[] = {AF_UNIX, AF_INET, AF_INET6};
// The flags that may come with SOCK_STREAM in socket's type.
inline constexpr std::uint32_t kServerSocketFlags = SOCK_CLOEXEC | SOCK_NONBLOCK;

// The fcntl commands that make another process a descriptor's owner.
inline constexpr std::uint32_t kOwnerCommands[] = {F_SETOWN, F_SETOWN_EX};

// The plan of allowance's filter (see ApplySystemCallFilter); for_valgrind
// adds what valgrind itself needs: any open and executable memory, removing
// files. Throws std::bad_alloc.
TFilterPlan PlanFilter(const TAllowance& allowance, bool for_valgrind = false);

struct TFilterReleaser {
  void operator()(void* filter) const noexcept;
};
// An owned libseccomp filter context.
using TFilterPtr = std::unique_ptr<void, TFilterReleaser>;

// The filter of allowance's plan, made by libseccomp, not yet loaded; null
// when libseccomp cannot make it. process_id is the process that tgkill may
// signal. Never throws.
TFilterPtr BuildSystemCallFilter(const TAllowance& allowance, bool for_valgrind, int process_id) noexcept;

}  // namespace confinement
