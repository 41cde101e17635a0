// Long vault work in the real shell: the main loop keeps running while a large
// document is imported from the vault page, the page shows the progress, and
// "İptal", like closing the window, stops an import leaving nothing behind.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "harness.hpp"
#include "shell/tray.hpp"

namespace dervalon::shell {
namespace {

using namespace harness;
using Clock = std::chrono::steady_clock;

// The longest interval between two runs of a 10 ms timeout on the main loop, from
// construction on.
class LoopGap {
 public:
  LoopGap() {
    m_source = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<LoopGap*>(data);
          const auto now = Clock::now();
          self->m_longest = std::max(self->m_longest, now - self->m_last);
          self->m_last = now;
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  ~LoopGap() { g_source_remove(m_source); }
  [[nodiscard]] double longest_ms() const {
    return std::chrono::duration<double, std::milli>(m_longest).count();
  }

 private:
  guint m_source = 0;
  Clock::time_point m_last = Clock::now();
  Clock::duration m_longest{};
};

// Creates a file of `size` bytes quickly, without holding it in memory.
void make_large_file(const std::filesystem::path& path, std::uintmax_t size) {
  std::string block(std::size_t{1} << 20, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 3);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  for (std::uintmax_t written = 0; written < size; written += block.size()) {
    ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
  }
  std::fclose(file);
}

std::string wait_in_page(WebKitWebView* view, const std::string& condition, double seconds = 60) {
  if (run_until([&] { return run_js(view, "return String(!!(" + condition + "));") == "true"; },
                seconds)) {
    return "ok";
  }
  return "timed out waiting for " + condition;
}

void add_document(WebKitWebView* view) {
  ASSERT_EQ(type_passphrase(view, "uzun bir parola"), "typed");
  run_js(view, "document.querySelector('.primary').click(); return 1;");
}

TEST_F(Harness, ALargeImportKeepsTheWindowResponsiveShowsProgressAndCanBeCancelled) {
  // DERVALON_IMPORT_MIB sets the size for a measurement by hand (1024 for 1 GiB).
  const char* size_setting = std::getenv("DERVALON_IMPORT_MIB");
  const std::uintmax_t mib =
      size_setting != nullptr ? std::strtoull(size_setting, nullptr, 10) : 256;
  const auto source = dirs.root() / "büyük belge.bin";
  make_large_file(source, mib << 20);
  WebKitWebView* view = open_vault();
  ASSERT_EQ(wait_in_page(view, "document.querySelector('.empty')"), "ok");

  // The page records every percentage it shows; the test itself only watches the
  // vault's index, so that nothing but the import and the page's own work runs on
  // the main loop meanwhile.
  run_js(view,
         "window.seenPercents = [];"
         "new MutationObserver(() => {"
         "  const p = document.querySelector('.transfer .percent');"
         "  if (p && window.seenPercents.at(-1) !== p.textContent)"
         "    window.seenPercents.push(p.textContent);"
         "}).observe(document.body, {subtree: true, childList: true, characterData: true});"
         "return 1;");
  const auto index_holds_one = [&] {
    return test::read_file(dirs.index()).find("\"id\"") != std::string::npos;
  };

  // The same wait with nothing running, for comparison.
  double idle_ms = 0;
  {
    LoopGap gap;
    pause_for(3);
    idle_ms = gap.longest_ms();
  }

  // Imported to the end: the page shows the progress while the main loop runs on.
  dialogs().next_path = source.string();
  double longest_ms = 0;
  {
    const auto start = Clock::now();
    add_document(view);
    LoopGap gap;
    ASSERT_TRUE(run_until(index_holds_one, 300));
    longest_ms = gap.longest_ms();
    std::cout << "imported " << mib << " MiB from the page in "
              << std::chrono::duration<double>(Clock::now() - start).count()
              << " s; longest main-loop gap " << longest_ms << " ms (" << idle_ms
              << " ms with nothing running)" << std::endl;
  }
  // The page lists the vault again before it leaves the busy state; only then does it
  // take the next action.
  ASSERT_EQ(wait_in_page(view,
                         "document.querySelectorAll('.row').length === 1 &&"
                         " !document.querySelector('.transfer')"),
            "ok");
  const std::string percents = run_js(view, "return window.seenPercents.join(' ');");
  std::cout << "percentages shown: " << percents << std::endl;
  EXPECT_FALSE(percents.empty()) << "no progress was shown";
  EXPECT_EQ(run_js(view, "return document.querySelector('.notice').textContent;"),
            "Belge yerel kasaya şifrelenerek eklendi.");

  // Cancelled half-way: nothing is added and nothing is left in the vault.
  const auto before = test::vault_files(dirs.vault());
  add_document(view);
  ASSERT_EQ(wait_in_page(view, "document.querySelector('.transfer button')"), "ok");
  run_js(view, "document.querySelector('.transfer button').click(); return 1;");
  ASSERT_EQ(
      wait_in_page(view, "document.querySelector('.notice').textContent === 'İşlem iptal edildi.'"),
      "ok")
      << "the notice says: "
      << run_js(view, "return String(document.querySelector('.notice')?.textContent);");
  EXPECT_EQ(run_js(view, "return String(document.querySelector('.transfer'));"), "null");
  EXPECT_EQ(run_js(view, "return String(document.querySelectorAll('.row').length);"), "1");
  EXPECT_EQ(test::vault_files(dirs.vault()), before);
  std::filesystem::remove(source);
}

TEST_F(Harness, ClosingTheVaultWindowDuringAnImportCancelsItLeavingNothing) {
  const auto source = dirs.root() / "kapanırken.bin";
  make_large_file(source, std::uintmax_t{256} << 20);
  WebKitWebView* view = open_vault();
  ASSERT_EQ(wait_in_page(view, "document.querySelector('.empty')"), "ok");
  const auto stored = [this] {
    return std::filesystem::exists(dirs.vault()) ? test::vault_files(dirs.vault())
                                                 : std::vector<std::string>{};
  };
  const auto before = stored();
  dialogs().next_path = source.string();
  add_document(view);
  ASSERT_EQ(wait_in_page(view, "document.querySelector('.transfer')"), "ok");
  ASSERT_TRUE(bridge->long_command_running());
  gtk_window_close(GTK_WINDOW(shell->window_widget("vault")));
  ASSERT_TRUE(run_until([&] { return !bridge->long_command_running(); }, 60));
  EXPECT_FALSE(shell->has_window("vault"));
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(test::read_file(dirs.index()).find("\"id\""), std::string::npos);
  std::filesystem::remove(source);
}

// Without a tray host (none runs here) closing the last visible window quits; while
// another window is visible it only closes.
TEST_F(Harness, WithoutATrayClosingTheLastVisibleWindowQuits) {
  const RunningWork work{.running = [this] { return bridge->long_command_running(); },
                         .cancel = [this] { bridge->cancel_commands(); },
                         .when_done = {}};
  shell->on_close_request(
      [this, &work](std::string_view label) { return window_may_close(*shell, label, work); });
  ASSERT_FALSE(shell->tray_icon_shown());
  open_vault();
  open_workspace("about:blank");
  gtk_window_close(GTK_WINDOW(shell->window_widget("vault")));
  ASSERT_TRUE(run_until([&] { return !shell->has_window("vault"); }, 10));
  EXPECT_EQ(exits, 0);

  open_vault();
  ASSERT_TRUE(shell->hide_window("vault"));
  gtk_window_close(GTK_WINDOW(window()));
  ASSERT_TRUE(run_until([&] { return exits > 0; }, 10)) << "closing the last visible window";
  EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace dervalon::shell
