// bxf2-import: runs one import of the files on the command line through the simulated host and
// prints the host's entity tree. The files answer the open dialog; the resize warning is
// answered by --yes or by a prompt on the terminal.
//
// The import runs in a child process of the supervisor's, which leaves nothing of a run behind.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/hapi.plugins.h"
#include "platform/file_handle.h"
#include "platform/module.h"
#include "platform/os_dialogs.h"
#include "simhost/dump.h"
#include "simhost/host.h"
#include "tools/import_report.h"
#include "tools/supervisor.h"
#include "tools/tool.h"

namespace {

namespace fs = std::filesystem;
using namespace tool;

constexpr const char* module_name = "libimport_bxf2.so";
constexpr const char* try_help = "Try 'bxf2-import --help'.\n";

constexpr const char* usage_text =
    "Usage: bxf2-import [-y|--yes] [-j|--json] [-h|--help] [FILE...]\n"
    "\n"
    "Imports BXF2 documents (.bxf2) and zip archives of them (.zip, with a cadData folder of\n"
    "Collada models) through the simulated host, and prints the host's entities.\n"
    "With no FILE it imports the bundled example.\n"
    "\n"
    "  -y, --yes    confirm the resize warning without asking\n"
    "  -j, --json   print the entities as JSON instead of text\n"
    "  -h, --help   show this help\n"
    "\n"
    "Every problem is told on standard error, but for the unusable lines of the files read\n"
    "beside the module (below): one line each, with the file, the entry or model within it,\n"
    "and the cause.\n"
    "\n"
    "Ctrl-C asks the import to stop at its next stop point and prints what was built; at the\n"
    "resize warning's prompt it declines the warning and nothing is imported. A second\n"
    "Ctrl-C, SIGTERM or SIGHUP end the import at once. Once the import is over, before the\n"
    "last piece of the entities is printed, they end the tool at once and change nothing of\n"
    "what it tells or its status. A signal ignored when the tool starts (nohup, a background\n"
    "job) stays ignored. Should the tool be killed, its import ends at once and writes\n"
    "nothing more. The import runs in a process of its own; whatever ends the tool, nothing\n"
    "of the import stays in the temporary folder, unless both processes are ended by a signal\n"
    "that the tool does not catch (any but SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE\n"
    "and SIGCHLD, such as SIGKILL, SIGQUIT, SIGABRT or SIGALRM): sent to the whole process\n"
    "group, or to each process in turn (the import while the tool is stopped, then the tool).\n"
    "\n"
    "Exit status:\n"
    "  0       the import succeeded and no problem was told (a document that holds nothing\n"
    "          to import is told, and is no problem)\n"
    "  1       a problem was told: the import failed, a chosen file, a document or a model\n"
    "          was not read, a reference was not found, fewer articles were built than a\n"
    "          document asks for (a quantity cut), or the output failed; the entities that\n"
    "          were built are still printed\n"
    "  2       usage error: an unknown option, an option given a value, or a FILE that is\n"
    "          missing or no readable file\n"
    "  3       the resize warning was not confirmed: nothing was imported\n"
    "  128+N   stopped or ended by signal N (130 for Ctrl-C, also at the prompt); 141 when\n"
    "          the reader of the output went away and nothing else went wrong\n"
    "\n"
    "Files read beside the module ({module folder}):\n"
    "  libimport_bxf2.ini            settings: \"warning=0\" in section [general] switches\n"
    "                                the resize warning off; written so when the warning's\n"
    "                                \"Do not show again\" is ticked\n"
    "  libimport_bxf2.materials.csv  material table, optional: one row a line, nine fields\n"
    "                                separated by TAB: part model key, material id, red,\n"
    "                                green, blue (0 to 1, \".\" or \",\" as the decimal\n"
    "                                mark), then \"1\" or \"0\" for: turn the texture, lock x,\n"
    "                                lock y, lock z; a row replaces the built-in row of its key\n"
    "  H-SK.meb                      host model, optional: one entity, the model of every part\n"
    "                                whose model key begins with \"H-SK\" (a block without it);\n"
    "                                a file that does not read fails the import\n"
    "Lines of the settings file and of the material table that cannot be used are\n"
    "passed over without a word.\n";

// Looks in the directory of the file that module_file_name reports, not in the current directory.
std::string module_path() {
  return (fs::path(platform::module_file_name()).parent_path() / module_name).string();
}

std::string help_text() {
  std::string text = usage_text;
  constexpr std::string_view folder = "{module folder}";
  text.replace(text.find(folder), folder.size(), fs::path(module_path()).parent_path().string());
  return text;
}

void tell_output_error(int error) {
  std::cerr << program << ": standard output: cannot write: " << std::strerror(error) << "\n";
}

struct Options {
  bool yes = false;
  bool json = false;
  bool help = false;
  std::vector<std::string> files;
};

// A usage error: its lines are told, then where help is.
struct EUsage {
  std::vector<std::string> lines;
};

Options parse_options(int argc, char** argv) {
  static const option long_options[] = {{"yes", no_argument, nullptr, 'y'},
                                        {"json", no_argument, nullptr, 'j'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {nullptr, 0, nullptr, 0}};
  Options options;
  opterr = 0;  // the tool tells its own usage errors
  for (int letter; (letter = ::getopt_long(argc, argv, "yjh", long_options, nullptr)) != -1;) {
    switch (letter) {
      case 'y':
        options.yes = true;
        break;
      case 'j':
        options.json = true;
        break;
      case 'h':
        options.help = true;
        break;
      default: {
        // getopt_long's optopt: 0 for an unknown long option, the option's letter for a long
        // option given a value, else the unknown letter, which may stand inside a cluster.
        const std::string given = argv[optind - 1];
        if (optopt == 0) throw EUsage{{"unknown option " + given}};
        if (std::string_view("yjh").find(static_cast<char>(optopt)) != std::string_view::npos)
          throw EUsage{{"option " + given.substr(0, given.find('=')) + " takes no value"}};
        throw EUsage{{"unknown option -" + std::string(1, static_cast<char>(optopt))}};
      }
    }
  }
  options.files.assign(argv + optind, argv + argc);
  return options;
}

// Why a FILE argument is no file to import; empty when it is one.
std::string unusable_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? "no such file"
                                               : "cannot be read: " + std::string(strerror(errno));
  if (S_ISDIR(st.st_mode)) return "is a directory, not a file";
  if (S_ISFIFO(st.st_mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a regular file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "cannot be read: " + std::string(strerror(errno));
  ::close(fd);
  return {};
}

// The chosen files as the open dialog gives them: full paths of readable files.
std::vector<std::string> chosen_files(const std::vector<std::string>& arguments) {
  EUsage errors;
  std::vector<std::string> files;
  for (const std::string& argument : arguments) {
    if (const std::string why = unusable_file(argument); !why.empty()) {
      errors.lines.push_back(argument + ": " + why);
      continue;
    }
    files.push_back(fs::absolute(argument).lexically_normal().string());
  }
  if (!errors.lines.empty()) throw errors;
  return files;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

volatile std::sig_atomic_t prompt_interrupted = 0;

void on_prompt_interrupt(int) { prompt_interrupted = 1; }

// Ctrl-C is the prompt's from before its first byte to the answer, and the parent knows it,
// unless the tool was started with it ignored. It is held but while the read waits, so that
// none comes between the check and the wait.
class TPromptInterrupt {
 public:
  explicit TPromptInterrupt(TShared& shared) : _shared(shared) {
    _shared.prompting.store(TShared::prompt_asking);
    ::sigaction(SIGINT, nullptr, &_previous);
    if (_previous.sa_handler == SIG_IGN) return;
    _taken = true;
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::sigprocmask(SIG_BLOCK, &interrupt, &_mask);
    _waiting = _mask;
    sigdelset(&_waiting, SIGINT);
    struct sigaction action {};
    action.sa_handler = on_prompt_interrupt;  // not restarted: it breaks the wait off
    ::sigaction(SIGINT, &action, nullptr);
  }
  ~TPromptInterrupt() {
    if (_taken) {
      ::sigaction(SIGINT, &_previous, nullptr);
      ::sigprocmask(SIG_SETMASK, &_mask, nullptr);
    }
    _shared.prompting.store(prompt_interrupted ? TShared::prompt_interrupted
                                               : TShared::prompt_none);
  }
  TPromptInterrupt(const TPromptInterrupt&) = delete;
  TPromptInterrupt& operator=(const TPromptInterrupt&) = delete;

  // The answer's line; nullopt when Ctrl-C or the end of the input broke it off. Other signals
  // (SIGUSR1 from elsewhere) leave it waiting.
  std::optional<std::string> read_answer() const {
    std::string answer;
    for (;;) {
      if (prompt_interrupted) return std::nullopt;
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (::ppoll(&input, 1, nullptr, _taken ? &_waiting : nullptr) < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      char c;
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      if (c == '\n') return answer;
      answer += c;
    }
  }

 private:
  TShared& _shared;
  struct sigaction _previous {};
  bool _taken = false;
  sigset_t _mask{}, _waiting{};
};

// The user at the terminal, or the options in their place. A dialog with check boxes asks the
// user; any other message dialog only tells, and is told with the report.
class TToolDialogs : public platform::TDialogDriver {
 public:
  enum class TDeclined { no, at_prompt, interrupted, no_terminal };

  TToolDialogs(TShared& shared, TTraceCollector& trace, bool yes, std::vector<std::string> files)
      : _shared(shared), _trace(trace), _yes(yes), _files(std::move(files)) {}

  int show_message_dialog(platform::MessageDialogView& dialog) override {
    if (dialog.check_boxes.empty()) {
      // Told with the report, on the line of the document it came from.
      _trace.shown(dialog.text);
      return platform::mrOk;
    }
    if (_yes) return platform::mrOk;
    if (!is_terminal(STDIN_FILENO) || !is_terminal(STDERR_FILENO)) {
      _declined = TDeclined::no_terminal;
      return platform::mrCancel;
    }
    return prompt(dialog);
  }

  bool show_open_dialog(const platform::OpenDialogView&, std::vector<std::string>& files) override {
    files = _files;
    return !files.empty();
  }

  TDeclined declined() const { return _declined; }

 private:
  int prompt(platform::MessageDialogView& dialog) {
    std::optional<std::string> answer;
    {
      const TPromptInterrupt interrupt(_shared);
      std::cerr << "\n" << dialog.caption << "\n\n" << dialog.text << "\n\n";
      std::cerr << "Continue? [Y]es, [n]o, or [d] for \"" << dialog.check_boxes.front().caption
                << "\": " << std::flush;
      answer = interrupt.read_answer();
      if (!answer) std::cerr << "\n";
    }
    const char c = !answer ? 'n' : answer->empty() ? 'y' : (*answer)[0];
    if (c == 'd' || c == 'D') {
      for (auto& box : dialog.check_boxes) box.checked = true;
      return platform::mrOk;
    }
    if (c == 'y' || c == 'Y') return platform::mrOk;
    _declined = prompt_interrupted ? TDeclined::interrupted : TDeclined::at_prompt;
    return platform::mrCancel;
  }

  TShared& _shared;
  TTraceCollector& _trace;
  bool _yes;
  std::vector<std::string> _files;
  TDeclined _declined = TDeclined::no;
};

std::string declined_text(TToolDialogs::TDeclined how) {
  switch (how) {
    case TToolDialogs::TDeclined::at_prompt:
      return "the resize warning was declined at the prompt; nothing was imported";
    case TToolDialogs::TDeclined::interrupted:
      return "interrupted at the resize warning's prompt; nothing was imported";
    case TToolDialogs::TDeclined::no_terminal:
    case TToolDialogs::TDeclined::no:
      break;
  }
  return "the resize warning needs an answer and there is no terminal to ask on: confirm it "
         "with --yes; nothing was imported";
}

// A bar on standard error that follows the host's progress display; a stop request is answered
// at the import's next question, so the import still cleans up. It is asked at the question
// itself, so that a request that came while the step was drawn is answered at that step. The
// step is kept for the parent, should it have to end the run.
void follow_progress(simhost::CProgress& progress, TShared& shared, bool draw) {
  progress.keep_going = [&shared] { return !shared.stop_requested(); };
  progress.on_change = [&shared, draw](const simhost::CProgress& p) {
    // Each step sets its text after its position: one line a step.
    if (p.calls().back().operation != host::IProgress::set_text_slot) return;
    const std::size_t length = std::min(p.text().size(), sizeof shared.step - 1);
    std::memcpy(shared.step, p.text().data(), length);
    shared.step[length] = '\0';
    if (!draw) return;
    winsize size{};
    const int columns =
        ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    constexpr int bar_width = 20;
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
    // One write: the parent's lines start with the same erase.
    std::cerr << "\r\033[K" + line << std::flush;
  };
}

bool stop_answered(const simhost::CProgress& progress) {
  return std::any_of(progress.calls().begin(), progress.calls().end(),
                     [](const simhost::TProgressCall& call) {
                       return call.operation == host::IProgress::can_continue_slot && !call.answer;
                     });
}

// The import itself, in the child.
int import_files(const Options& options, const std::vector<std::string>& files, TShared& shared) {
  TTraceCollector trace(shared.documents_built);
  TToolDialogs dialogs(shared, trace, options.yes, files);
  simhost::Host host;
  platform::set_dialog_driver(&dialogs);
  host.load(module_path());
  host.start();

  const bool draw = is_terminal(STDERR_FILENO);
  follow_progress(host.progress(), shared, draw);
  const platform::HRESULT result = host.execute();
  if (draw) std::cerr << "\r\033[K" << std::flush;
  host.progress().on_change = nullptr;
  host.progress().keep_going = nullptr;
  host.stop();
  for (const auto& box : host.message_boxes()) trace.shown(box.text);

  if (dialogs.declined() != TToolDialogs::TDeclined::no) {
    tell_at_end(declined_text(dialogs.declined()));
    // Ctrl-C ends with its own status, at the prompt as anywhere else.
    end_import(dialogs.declined() == TToolDialogs::TDeclined::interrupted
                   ? exit_signal_base + SIGINT
                   : exit_declined,
               false);
  }

  const TRunEnd end{result != platform::S_OK, stop_answered(host.progress())};
  const TReport report = make_report(files, trace.records(), host.meshload()->calls(), end);
  for (const std::string& line : report.lines) tell_at_end(line);
  if (!end.failed && end.stopped)
    tell_at_end("stopped at \"" + std::string(shared.step) +
                "\"; read and built before: " + plural(report.documents, "document"));
  const int status = end.failed         ? exit_failed
                     : end.stopped      ? exit_signal_base + SIGINT
                     : !report.complete ? exit_failed
                                        : exit_succeeded;

  std::ostream& out = import_output();
  if (options.json)
    simhost::write_json(host.project(), out);
  else
    simhost::write_text(host.project(), out);
  // What the import built goes with the process, at once.
  end_import(status, !end.failed && !end.stopped);
}

// Descriptors 0 to 2 that are closed get /dev/null, so no file the import opens takes their
// place; a closed standard output is an error of its own.
bool standard_output_open() {
  bool open = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) open = false;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return open;
}

}  // namespace

int main(int argc, char** argv) {
  const bool output_open = standard_output_open();
  try {
    const Options options = parse_options(argc, argv);
    std::vector<std::string> files;
    if (!options.help) {
      files = chosen_files(options.files);
      if (files.empty()) files = chosen_files({BXF2_EXAMPLE_PATH});
    }
    if (!output_open) {
      std::cerr << program << ": standard output is closed\n";
      return exit_failed;
    }
    if (options.help) {
      const std::string help = help_text();
      const int error = platform::write_all(STDOUT_FILENO, help.data(), help.size());
      if (error != 0) tell_output_error(error);
      return error == 0 ? exit_succeeded : exit_failed;
    }
    return supervise([&](TShared& shared) { return import_files(options, files, shared); });
  } catch (const EUsage& e) {
    for (const std::string& line : e.lines) std::cerr << program << ": " << line << "\n";
    std::cerr << try_help;
    return exit_usage;
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << "\n";
    return exit_failed;
  }
}
