/*
 * Decides on a download from the last click's age, then from the site's stored answer.
 */
#include "shell/download_gate.hpp"

namespace dervalon::shell {

DownloadGate::Decision DownloadGate::decide(const std::string& site,
                                            std::optional<Clock::time_point> last_click,
                                            Clock::time_point started) const {
  // The bound is inclusive: a start exactly 1 s after the click saves.
  if (last_click && *last_click <= started && started - *last_click <= click_window) {
    return Decision::save;
  }
  const auto found = m_answers.find(site);
  if (found == m_answers.end()) return Decision::ask;
  return found->second ? Decision::save : Decision::refuse;
}

}  // namespace dervalon::shell
