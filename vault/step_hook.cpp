/*
 * Forwards each named step to one process-wide callback, which set_step_hook() replaces and null
 * switches off.
 */
#include "vault/step_hook.hpp"

namespace dervalon::vault::detail {
namespace {
StepHook current_hook = nullptr;
}  // namespace

void set_step_hook(StepHook hook) { current_hook = hook; }

void reached_step(std::string_view step) {
  if (current_hook != nullptr) current_hook(step);
}

}  // namespace dervalon::vault::detail
