// bxf2-import: runs one import of the files on the command line through the simulated host and
// prints the host's entity tree. The files answer the open dialog; the resize warning is
// answered by --yes or by a prompt on the terminal.
//
// The import runs in a child process of the supervisor's, which leaves nothing of a run behind.
#include <fcntl.h>
#include <getopt.h>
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
#include <streambuf>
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
    "and the cause. Ctrl-C asks the import to stop at its next stop point and\n"
    "prints what was built; a second Ctrl-C, SIGTERM or SIGHUP end it at once. A signal\n"
    "ignored when the tool starts (nohup, a background job) stays ignored. Whatever ends\n"
    "the tool, nothing of the import stays in the temporary folder, unless the tool and its\n"
    "import process are both killed at once by a signal it does not catch (SIGKILL or\n"
    "SIGQUIT to the whole process group).\n"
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
    "  128+N   stopped or ended by signal N (130 for Ctrl-C); 141 when the reader of the\n"
    "          output went away and nothing else went wrong\n"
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

// Standard output written as the dump is produced; remembers the first write error. Once the
// supervisor has died, nothing more is written.
class TOutputBuffer : public std::streambuf {
 public:
  explicit TOutputBuffer(int fd) : _fd(fd) { setp(_buffer, _buffer + sizeof _buffer); }
  ~TOutputBuffer() override { flush(); }

  // The system's error number of the first failed write; 0 while none failed.
  int error() const { return _error; }

  bool flush() {
    if (orphaned()) _error = EPIPE;
    if (_error == 0)
      _error = platform::write_all(_fd, pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(_buffer, _buffer + sizeof _buffer);
    return _error == 0;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override { return flush() ? 0 : -1; }

 private:
  int _fd;
  int _error = 0;
  char _buffer[64 * 1024];
};

volatile std::sig_atomic_t prompt_interrupted = 0;

void on_prompt_interrupt(int) { prompt_interrupted = 1; }

// The user at the terminal, or the options in their place. A dialog with check boxes asks the
// user; any other message dialog only tells, and is shown on standard error.
class TToolDialogs : public platform::TDialogDriver {
 public:
  enum class TDeclined { no, at_prompt, interrupted, no_terminal };

  TToolDialogs(TShared& shared, bool yes, std::vector<std::string> files)
      : _shared(shared), _yes(yes), _files(std::move(files)) {}

  int show_message_dialog(platform::MessageDialogView& dialog) override {
    if (dialog.check_boxes.empty()) {
      // Told with the report, on the line of the document it came from.
      TTraceCollector::shown(dialog.text);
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
    std::cerr << "\n" << dialog.caption << "\n\n" << dialog.text << "\n\n";
    std::cerr << "Continue? [Y]es, [n]o, or [d] for \"" << dialog.check_boxes.front().caption
              << "\": " << std::flush;
    // Ctrl-C at the prompt breaks off the read rather than waiting for the import to start.
    struct sigaction action {
    }, previous{};
    action.sa_handler = on_prompt_interrupt;
    _shared.prompting.store(1);
    ::sigaction(SIGINT, &action, &previous);
    std::string answer;
    const bool answered = static_cast<bool>(std::getline(std::cin, answer));
    ::sigaction(SIGINT, &previous, nullptr);
    _shared.prompting.store(0);
    if (!answered) std::cerr << "\n";
    const char c = !answered ? 'n' : answer.empty() ? 'y' : answer[0];
    if (c == 'd' || c == 'D') {
      for (auto& box : dialog.check_boxes) box.checked = true;
      return platform::mrOk;
    }
    if (c == 'y' || c == 'Y') return platform::mrOk;
    _declined = prompt_interrupted ? TDeclined::interrupted : TDeclined::at_prompt;
    return platform::mrCancel;
  }

  TShared& _shared;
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
// at the import's next question, so the import still cleans up. The step is kept for the
// parent, should it have to end the run.
void follow_progress(simhost::CProgress& progress, TShared& shared, bool draw) {
  progress.on_change = [&progress, &shared, draw](const simhost::CProgress& p) {
    if (shared.stop_requested()) progress.answer(p.questions() + 1, false);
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
    std::cerr << "\r\033[K" << line << std::flush;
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
  TToolDialogs dialogs(shared, options.yes, files);
  simhost::Host host;
  platform::set_dialog_driver(&dialogs);
  host.load(module_path());
  host.start();

  const bool draw = is_terminal(STDERR_FILENO);
  follow_progress(host.progress(), shared, draw);
  const platform::HRESULT result = host.execute();
  if (draw) std::cerr << "\r\033[K" << std::flush;
  host.progress().on_change = nullptr;
  host.stop();
  // Whoever started the tool has its status already.
  if (orphaned()) return exit_failed;
  for (const auto& box : host.message_boxes()) TTraceCollector::shown(box.text);

  if (dialogs.declined() != TToolDialogs::TDeclined::no) {
    std::cerr << program << ": " << declined_text(dialogs.declined()) << "\n";
    return exit_declined;
  }

  const TRunEnd end{result != platform::S_OK, stop_answered(host.progress())};
  const TReport report = make_report(files, trace.records(), host.meshload()->calls(), end);

  shared.printing.store(1);
  TOutputBuffer buffer(STDOUT_FILENO);
  std::ostream out(&buffer);
  if (options.json)
    simhost::write_json(host.project(), out);
  else
    simhost::write_text(host.project(), out);
  buffer.flush();
  shared.printing.store(0);
  if (orphaned()) return exit_failed;

  // A reader that went away is no fault of the import's, whose problems are still told.
  const bool reader_gone = buffer.error() == EPIPE;
  const bool output_failed = buffer.error() != 0 && !reader_gone;
  const bool ran_through = !output_failed && !end.failed;
  const int status = !ran_through       ? exit_failed
                     : end.stopped      ? exit_signal_base + SIGINT
                     : !report.complete ? exit_failed
                     : reader_gone      ? exit_signal_base + SIGPIPE
                                        : exit_succeeded;
  const bool stop_came = shared.close(status);
  for (const std::string& line : report.lines) std::cerr << program << ": " << line << "\n";
  if (output_failed) tell_output_error(buffer.error());
  if (ran_through && end.stopped)
    std::cerr << program << ": stopped at \"" << shared.step
              << "\"; read and built before: " << plural(report.documents, "document") << "\n";
  else if (ran_through && stop_came)
    std::cerr << program
              << ": the stop request came after the last point where the import "
                 "can stop: the import ran to its end\n";
  // What the import built goes with the process, at once.
  end_import(status);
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
