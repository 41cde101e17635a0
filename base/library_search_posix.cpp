#include "base/library_search.hpp"

namespace dervalon::base {

// The dynamic loader searches the current folder only when LD_LIBRARY_PATH or a
// library's run path names it, which the programs' own launch does not.
bool restrict_library_search() { return true; }

}  // namespace dervalon::base
