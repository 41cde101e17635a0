// Whether a download that a page starts may open the save dialog. One that the
// user started with a click (in the second before it) may; one that the page
// started on its own first asks the user, once per site for the run, as the
// permission prompts do, so a page cannot open dialogs by itself.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace dervalon::shell {

class DownloadGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds click_window{1};

  enum class Decision { save, ask, refuse };

  // What to do with a download from `site` that started at `started`, the user's
  // last click in the window having been at `last_click`.
  [[nodiscard]] Decision decide(const std::string& site,
                                std::optional<Clock::time_point> last_click,
                                Clock::time_point started) const;
  // Keeps the user's answer for `site` for the run.
  void answer(const std::string& site, bool allowed) { m_answers[site] = allowed; }

  // The question asked for `site`.
  [[nodiscard]] static std::string question(const std::string& site) {
    return site + " dosya indirmek istiyor. İzin verilsin mi?";
  }

 private:
  std::map<std::string, bool, std::less<>> m_answers;
};

}  // namespace dervalon::shell
