// bxf2-import: runs one import of the files on the command line through the simulated host and
// prints the host's entity tree. The files answer the open dialog; the resize warning is
// answered by --yes or by a prompt on the terminal.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/module.h"
#include "platform/os_dialogs.h"
#include "simhost/dump.h"
#include "simhost/host.h"

namespace {

namespace fs = std::filesystem;

// Parses the command line, checks the files, and runs a single import in a simulated host with the
// dialogs answered by TToolDialogs. run registers that driver before it loads the module, follows
// the progress during execute, and prints the entities once the host has stopped. An interrupt
// only sets a flag, which the progress callback turns into a stop answer. Usage errors travel as
// EUsage up to main, which maps exceptions to exit codes.
constexpr const char* program = "bxf2-import";
constexpr const char* module_name = "libimport_bxf2.so";

constexpr int exit_succeeded = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;  // also a declined warning

constexpr const char* usage_text =
    "Usage: bxf2-import [--yes] [--json] [FILE...]\n"
    "\n"
    "Imports BXF2 documents (.bxf2) and zip archives of them (.zip, with a cadData folder of\n"
    "Collada models) through the simulated host, and prints the host's entities.\n"
    "With no FILE it imports the bundled example.\n"
    "\n"
    "  --yes    confirm the resize warning without asking\n"
    "  --json   print the entities as JSON instead of text\n"
    "  --help   show this help\n"
    "\n"
    "Exit status: 0 when the import ran and succeeded, 1 when it failed, 2 for a usage error\n"
    "or a declined warning.\n";

struct Options {
  bool yes = false;
  bool json = false;
  bool help = false;
  std::vector<std::string> files;
};

// Kept apart from other exceptions so that main can add the usage text and return 2 instead of 1.
class EUsage : public std::exception {
 public:
  explicit EUsage(std::string message) : _message(std::move(message)) {}
  const char* what() const noexcept override { return _message.c_str(); }

 private:
  std::string _message;
};

Options parse_options(int argc, char** argv) {
  Options options;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty argument and a lone "-" count as files, as does everything after "--": "-- --json"
    // names a file called --json.
    if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
      options.files.emplace_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "--yes" || arg == "-y") {
      options.yes = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else {
      throw EUsage("unknown option " + std::string(arg));
    }
  }
  return options;
}

// The chosen files as the open dialog gives them: full paths of files that exist.
std::vector<std::string> chosen_files(const std::vector<std::string>& arguments) {
  std::vector<std::string> files;
  for (const std::string& argument : arguments) {
    std::error_code error;
    // With the error_code overload a path that cannot be examined gives false instead of throwing,
    // so it ends as a usage error too. Directories are refused as well.
    if (!fs::is_regular_file(argument, error)) throw EUsage("no such file: " + argument);
    // Normalizing works on the text alone and does not resolve symbolic links: in /work,
    // "a/../b.zip" becomes /work/b.zip.
    files.push_back(fs::absolute(argument).lexically_normal().string());
  }
  return files;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

// The user at the terminal, or the options in their place. A dialog with check boxes asks the
// user; any other message dialog only tells, and is shown on standard error.
class TToolDialogs : public platform::TDialogDriver {
 public:
  TToolDialogs(bool yes, std::vector<std::string> files) : _yes(yes), _files(std::move(files)) {}

  int show_message_dialog(platform::MessageDialogView& dialog) override {
    if (dialog.check_boxes.empty()) {
      std::cerr << program << ": " << dialog.caption << ": " << dialog.text << "\n";
      return platform::mrOk;
    }
    if (_yes) return platform::mrOk;
    // The question goes to standard error and the answer comes from standard input, so both must
    // be terminals. Otherwise the warning is declined at once, and a script does not hang waiting
    // for input.
    if (!is_terminal(STDIN_FILENO) || !is_terminal(STDERR_FILENO)) {
      _declined = true;
      return platform::mrCancel;
    }
    return prompt(dialog);
  }

  bool show_open_dialog(const platform::OpenDialogView&, std::vector<std::string>& files) override {
    files = _files;
    return !files.empty();
  }

  // Lets run tell a refusal from a failed import; once set, the flag stays set for the life of the
  // driver.
  bool declined() const { return _declined; }

 private:
  int prompt(platform::MessageDialogView& dialog) {
    std::cerr << "\n" << dialog.caption << "\n\n" << dialog.text << "\n\n";
    std::cerr << "Continue? [Y]es, [n]o, or [d] for \"" << dialog.check_boxes.front().caption
              << "\": " << std::flush;
    std::string answer;
    const bool answered = static_cast<bool>(std::getline(std::cin, answer));
    // End of input counts as no and a bare Enter as yes. Otherwise the first character alone
    // decides, so "yes" confirms while " y" with a leading space declines.
    const char c = !answered ? 'n' : answer.empty() ? 'y' : answer[0];
    if (c == 'd' || c == 'D') {
      // Ticks every box, although the prompt shows only the first one's caption.
      for (auto& box : dialog.check_boxes) box.checked = true;
      return platform::mrOk;
    }
    if (c == 'y' || c == 'Y') return platform::mrOk;
    _declined = true;
    return platform::mrCancel;
  }

  bool _yes;
  std::vector<std::string> _files;
  bool _declined = false;
};

// The handler does nothing but set this flag, since little else is allowed inside a signal
// handler.
volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

// A bar on standard error that follows the host's progress display; an interrupt from the
// keyboard is answered as a stop at the next question, so the import still cleans up.
void follow_progress(simhost::CProgress& progress, bool draw) {
  // The callback keeps a reference to progress, because answer needs the non-const object. The
  // interrupt check comes before the drawing check, so stopping also works when no bar is shown.
  progress.on_change = [&progress, draw](const simhost::CProgress& p) {
    if (interrupted) progress.answer(p.questions() + 1, false);
    // Each step sets its text after its position: one line a step.
    if (!draw || p.calls().back().operation != 8) return;
    // The width is read again for each drawing, so the bar follows a resized terminal.
    winsize size{};
    const int columns =
        ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    constexpr int bar_width = 20;
    // The test on max avoids a division by zero, and the clamp keeps both append counts from going
    // negative. Position 5 of 8 fills 5 * 20 / 8 = 12 cells.
    const int filled = p.max() > 0 ? std::clamp(p.position(), 0, p.max()) * bar_width / p.max() : 0;
    std::string line = "[";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(bar_width - filled), '.');
    line += "] ";
    line += std::to_string(p.position());
    line += '/';
    line += std::to_string(p.max());
    line += ' ';
    line += p.text();
    if (line.size() >= static_cast<std::size_t>(columns))
      line.resize(static_cast<std::size_t>(columns - 1));
    std::cerr << "\r\033[K" << line << std::flush;
  };
}

// Looks in the directory of the file that module_file_name reports, not in the current directory.
std::string module_path() {
  return (fs::path(platform::module_file_name()).parent_path() / module_name).string();
}

int run(const Options& options) {
  std::vector<std::string> files = chosen_files(options.files);
  // The bundled example passes the same check, so if it is missing the run ends as a usage error.
  if (files.empty()) files = chosen_files({BXF2_EXAMPLE_PATH});

  // Declared before host and therefore destroyed after it, so the registered driver pointer stays
  // valid while the host is torn down.
  TToolDialogs dialogs(options.yes, files);
  simhost::Host host;
  platform::set_dialog_driver(&dialogs);
  host.load(module_path());
  host.start();

  const bool draw = is_terminal(STDERR_FILENO);
  follow_progress(host.progress(), draw);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  action.sa_flags = SA_RESETHAND;  // a second interrupt ends the program at once
  ::sigaction(SIGINT, &action, nullptr);
  const platform::HRESULT result = host.execute();
  // From here on an interrupt ends the program again, as there is no import left to stop.
  std::signal(SIGINT, SIG_DFL);
  if (draw) std::cerr << "\r\033[K" << std::flush;
  // Detached before the stop, so that no late change can draw the bar again over the erased line.
  host.progress().on_change = nullptr;
  host.stop();
  for (const auto& box : host.message_boxes()) std::cerr << program << ": " << box.text << "\n";

  // Tested before the result, so a declined warning returns 2 whatever execute returned, and no
  // entities are printed.
  if (dialogs.declined()) {
    std::cerr << program
              << ": the resize warning was declined, nothing was imported; confirm it on a "
                 "terminal or pass --yes\n";
    return exit_usage;
  }
  // The entities are printed for a failed import too. The flush puts them out before the error
  // message goes to standard error.
  std::cout << (options.json ? simhost::dump_json(host.project())
                             : simhost::dump_text(host.project()));
  std::cout.flush();
  if (result != platform::S_OK) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    std::cerr << program << ": the import failed (" << code << ")\n";
    return exit_failed;
  }
  // A stopped import whose result is S_OK still exits with 0; only this message tells of the stop.
  if (interrupted) std::cerr << program << ": stopped\n";
  return exit_succeeded;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse_options(argc, argv);
    if (options.help) {
      std::cout << usage_text;
      return exit_succeeded;
    }
    return run(options);
  } catch (const EUsage& e) {
    std::cerr << program << ": " << e.what() << "\n" << usage_text;
    return exit_usage;
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << "\n";
    return exit_failed;
  }
}
