/*
 * Reads the command line into a LaunchOptions and answers it on the console when the program does
 * not have to run. Parsing separates the window options and --quit from arguments it does not
 * know. The first group can then be handed to a running instance, while the second is only named
 * on standard error. Parsing prints nothing itself: a usage error travels in the result until the
 * answering step writes it.
 */
#include "shell/options.hpp"

#include <iostream>

#include "dervalon/identity.hpp"

namespace dervalon::shell {

// One pass from left to right, where the first argument that settles the outcome ends the reading.
// "--help --vault --workspace" therefore gives help, but "--vault --workspace --help" is a usage
// error, since the conflict is met first.
LaunchOptions parse_launch_options(std::span<const std::string> arguments) {
  LaunchOptions options;
  // Tells an explicit --workspace from the default, which has the same value. Without it, a lone
  // --vault would seem to contradict the default window.
  bool window_given = false;
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      options.action = LaunchOptions::Action::help;
      return options;
    }
    if (argument == "--version") {
      options.action = LaunchOptions::Action::version;
      return options;
    }
    const bool vault = argument == "--vault";
    const bool quit = argument == "--quit";
    if (vault || quit || argument == "--workspace") {
      const LaunchWindow window = vault ? LaunchWindow::vault : LaunchWindow::workspace;
      // The two halves catch both orders: "--vault --quit" through window_given, "--quit --vault"
      // through options.quit. A repeated --quit passes.
      if ((quit && window_given) || (!quit && options.quit)) {
        options.action = LaunchOptions::Action::usage_error;
        options.error = "--quit bir pencere seçeneğiyle birlikte verilemez";
        return options;
      }
      // Repeating the same window option is no conflict; "--vault --vault" passes and both copies
      // go into known.
      if (!quit && window_given && window != options.window) {
        options.action = LaunchOptions::Action::usage_error;
        options.error = "--vault ile --workspace birlikte verilemez";
        return options;
      }
      if (quit) {
        options.quit = true;
      } else {
        window_given = true;
        options.window = window;
      }
      options.known.push_back(argument);
      continue;
    }
    // Desktops and shells pass arguments the program never asked for: a launch with
    // them does what it does without them.
    options.ignored.push_back(argument);
  }
  return options;
}

// The exit statuses are written out by hand here, so the 2 must be changed together with
// exit_usage_status.
std::string usage_text() {
  return "Kullanım: dervalon [--workspace | --vault | --quit]\n"
         "   veya: dervalon --help | --version\n"
         "\n"
         "DERVALON'u başlatır: tepsi simgesi ve çalışma alanı penceresi.\n"
         "DERVALON zaten çalışıyorsa istenen pencereyi çalışan kopya gösterir\n"
         "ve bu başlatma biter.\n"
         "\n"
         "  --workspace  çalışma alanı penceresini gösterir (varsayılan)\n"
         "  --vault      \"Yerel Kasa\" penceresini gösterir; tepsisi olmayan\n"
         "               bir masaüstünde kasaya bu yoldan ulaşılır\n"
         "  --quit       çalışan DERVALON'u kapatır; süren bir içe ya da dışa\n"
         "               aktarma varsa önce sorar\n"
         "  --help       bu yardımı yazar ve biter\n"
         "  --version    sürümü yazar ve biter\n"
         "\n"
         "Çıkış durumu: program bittiğinde, çalışan kopya başlatmayı\n"
         "devraldığında ve --quit ile 0; --vault ile --workspace ya da --quit\n"
         "ile bir pencere seçeneği birlikte verildiğinde 2; program\n"
         "başlatılamadığında 101. Bilinmeyen argümanlar standart hata\n"
         "çıktısında adlandırılır ve yok sayılır.\n";
}

std::string version_text() {
  return "dervalon (" + std::string(identity::product_name) + ") " +
         std::string(identity::version) + "\nCopyright (C) " + std::string(identity::vendor) +
         ". All rights reserved.\n";
}

std::string usage_error_text(std::string_view error) {
  return "dervalon: " + std::string(error) +
         "\nAyrıntılar için 'dervalon --help' komutunu çalıştırın.\n";
}

std::string ignored_argument_text(std::string_view argument) {
  return "dervalon: bilinmeyen argüman '" + std::string(argument) + "' yok sayıldı\n";
}

std::string nothing_to_quit_text() {
  return "dervalon: çalışan bir DERVALON yok; kapatılacak bir şey yok\n";
}

// Builds the list from the parsed options instead of filtering argv: "dervalon a.txt --vault"
// hands over "dervalon" and "--vault". With an empty argv, the list starts directly with the
// options.
std::vector<std::string> handoff_arguments(std::span<const std::string> argv,
                                           const LaunchOptions& options) {
  std::vector<std::string> handed;
  if (!argv.empty()) handed.push_back(argv.front());
  handed.insert(handed.end(), options.known.begin(), options.known.end());
  return handed;
}

// Ignored arguments are named before the action is looked at, so "x --help" reports x and then
// prints the help, while "--help x" does not, because parsing stopped before x.
std::optional<int> answer_without_running(const LaunchOptions& options) {
  for (const std::string& argument : options.ignored) std::cerr << ignored_argument_text(argument);
  std::cerr << std::flush;
  switch (options.action) {
    case LaunchOptions::Action::run:
      return std::nullopt;
    case LaunchOptions::Action::help:
      std::cout << usage_text() << std::flush;
      return 0;
    case LaunchOptions::Action::version:
      std::cout << version_text() << std::flush;
      return 0;
    case LaunchOptions::Action::usage_error:
      std::cerr << usage_error_text(options.error) << std::flush;
      return exit_usage_status;
  }
  return exit_usage_status;
}

}  // namespace dervalon::shell
