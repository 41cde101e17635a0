/*
 * Sets two process-wide kernel settings and later reads them back from the kernel, so the answer
 * rests on no flag kept here.
 */
#include <sys/prctl.h>
#include <sys/resource.h>

#include "vault/core_dumps.hpp"

namespace dervalon::vault {

void keep_out_of_core_dumps() noexcept {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

bool kept_out_of_core_dumps() noexcept {
  rlimit limit{};
  return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 && ::getrlimit(RLIMIT_CORE, &limit) == 0 &&
         limit.rlim_cur == 0;
}

}  // namespace dervalon::vault
