#include "process_confinement.h"

#include <sys/prctl.h>

#include "file_access_rules.h"
#include "system_call_filter.h"

namespace confinement {

TConfinementState Confine(const TAllowance& allowance) noexcept {
  TConfinementState state;
  // Both mechanisms need it from an unprivileged process; it also keeps a
  // set-user-ID program from gaining anything, were exec ever allowed.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return state;
  // The file rules first: the filter refuses the Landlock calls themselves.
  state.FileAccessAbi = RestrictFileAccess(allowance.OpensFiles ? allowance.Readable : std::vector<std::string>{});
  state.SystemCallFilter = ApplySystemCallFilter(allowance);
  return state;
}

}  // namespace confinement
