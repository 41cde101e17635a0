// Where the process looks for the libraries it loads by name.
#pragma once

namespace dervalon::base {

// Limits the search for libraries that the process loads by name, from now on, to the
// system's own folder and the program's folder. On Windows the current folder (a
// Downloads folder, a share opened in Explorer) and the folders on PATH, where anyone
// may have left a library named as a system one, are no longer searched. Called first
// thing in main, before anything loads a library. True when done, and on POSIX
// systems, whose loader searches no such folder unless told to.
[[nodiscard]] bool restrict_library_search();

}  // namespace dervalon::base
