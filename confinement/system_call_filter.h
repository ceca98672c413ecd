#pragma once
// The seccomp half of the confinement.
#include "process_confinement.h"

namespace confinement {

// Loads a seccomp filter that allows the base set of calls and the
// allowance's extra ones, and fails every other call with EPERM. Open calls
// pass only without O_WRONLY, O_RDWR, O_CREAT and O_TRUNC (and only when the
// allowance opens files); mmap and mprotect only without PROT_EXEC; tgkill
// only to the process itself; fcntl never with F_SETOWN or F_SETOWN_EX. Under
// the sanitizers, the calls their runtimes make at exit are allowed too.
// under_valgrind allows what valgrind needs as well: opening for writing,
// executable memory, removing files. Returns whether the filter is in force
// (false on a kernel without seccomp filters, before 3.5). Requires
// no_new_privs. Never throws.
bool ApplySystemCallFilter(const TAllowance& allowance, bool under_valgrind) noexcept;

// Whether the running kernel has seccomp filters, so that
// ApplySystemCallFilter can load one; asked without loading anything (an
// operator's check of the kernel). Never throws.
bool SystemCallFilterAvailable() noexcept;

}  // namespace confinement
