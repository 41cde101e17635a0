#include <windows.h>

#include "base/library_search.hpp"

namespace dervalon::base {

// The program's folder stays in the search, as in the system's default order, for the
// files installed with the program. This covers what loads after the call; the
// libraries the program imports are resolved by the system before main (the link
// marks them as the system folder's where the linker can, cmake/windows.cmake).
bool restrict_library_search() {
  return ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                    LOAD_LIBRARY_SEARCH_APPLICATION_DIR) != 0;
}

}  // namespace dervalon::base
