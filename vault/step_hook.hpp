// A test seam that names the points at which the vault's files change.
#pragma once

#include <string_view>

namespace dervalon::vault::detail {

// Called with the name of each step after which the files on disk are in a new
// state, so that a test can stop the process there and check what a crash at that
// point would leave. No hook is set in the programs.
using StepHook = void (*)(std::string_view step);
void set_step_hook(StepHook hook);
void reached_step(std::string_view step);

}  // namespace dervalon::vault::detail
