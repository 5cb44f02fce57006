#include "tools/import_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/widestring.h"
#include "tools/tool.h"

namespace tool {

namespace {

using platform::TraceKind;
using platform::TTraceRecord;

// Where a copy or a line comes from: a chosen file, a file beside the first one, or an
// archive's entry; `chosen` is the chosen file it is told with.
struct TOrigin {
  std::string file;
  std::string entry;
  int chosen = -1;  // -1: before the first chosen file, as the files beside it are staged
};

// An origin as a key: the same file and entry, wherever it is told.
using TOriginKey = std::pair<std::string, std::string>;
TOriginKey key_of(const TOrigin& origin) { return {origin.file, origin.entry}; }

// A staged BXF2 document: the staging renames an archive's entries of any letter case.
bool is_document(const std::string& path) {
  return platform::same_ascii_text(platform::extension(path), ".bxf2");
}

// The system's reason at the end of a cause, "action: reason"; empty when there is none.
std::string_view reason_of(std::string_view cause) {
  const auto colon = cause.rfind(": ");
  return colon == std::string_view::npos ? std::string_view() : cause.substr(colon + 2);
}

// What an exception means when it brings no message of its own.
std::string meaning_of(const TTraceRecord& escaped) {
  if (!escaped.text.empty()) return escaped.text;
  if (escaped.item == "EZeroDivide") return "a division by zero";
  if (escaped.item == "EParse")
    return "a comment, text or processing instruction where only elements belong";
  return escaped.item;
}

// A name from a document as one line on a terminal: control characters (C0, DEL, C1 in
// UTF-8) written as hexadecimal escapes.
std::string printable(std::string_view name) {
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::size_t control = platform::control_character_at(name, i);
    if (control == 0) {
      text += name[i];
      continue;
    }
    if (control == 2) ++i;  // the C1 character's second byte is its code
    const unsigned code = static_cast<unsigned char>(name[i]);
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", code);
    text += escape;
  }
  return text;
}

class TReporter {
 public:
  TReporter(const std::vector<std::string>& chosen,
            const std::vector<simhost::TMeshloadCall>& conversions)
      : _chosen(chosen) {
    for (const simhost::TMeshloadCall& call : conversions)
      if (!call.written) _unconverted.insert(platform::base_name(platform::from_wide(call.target)));
  }

  void take(const TTraceRecord& record) {
    switch (record.kind) {
      case TraceKind::staged:
        take_staged(record);
        return;
      case TraceKind::reading:
        _reading = record.file;
        origin_of(record.file);
        return;
      case TraceKind::built:
        take_built(record);
        return;
      case TraceKind::ended:
        _ended = origin_of(record);
        tell(*_ended, record.item, record.text);
        return;
      case TraceKind::no_model:
        take_no_model(record);
        return;
      case TraceKind::problem:
        tell(origin_of(record), record.item, record.text);
        return;
      case TraceKind::error:
        tell(origin_of(record), record.item, record.text);
        _errors.push_back(record);
        return;
      case TraceKind::escaped:
        _escaped = record;
        return;
    }
  }

  void take(const simhost::TMeshloadCall& call) {
    if (call.written) return;
    const std::string source = platform::from_wide(call.source);
    // The converter names the staged copy, which means nothing to the user.
    std::string_view error = call.error;
    if (error.starts_with(source + ": ")) error.remove_prefix(source.size() + 2);
    tell(origin_of(source), {}, "model not converted: " + std::string(error));
  }

  TReport finish(TRunEnd end) {
    std::string failure_line;
    if (end.failed) failure_line = find_failure();
    const std::string why = why_not_read(end);
    for (std::size_t i = 0; i < _chosen.size(); ++i)
      if (!_staged_files.contains(_chosen[i]) && !_told_files.contains(_chosen[i]))
        tell({_chosen[i], {}, static_cast<int>(i)}, {}, why);
    for (const TDocument& document : _documents)
      if (!document.read && !_told.contains(key_of(document.origin)))
        tell(document.origin, {}, why);

    // In the order of the chosen files, an archive's entries in the order they were staged.
    std::stable_sort(_lines.begin(), _lines.end(), [](const TLine& a, const TLine& b) {
      return std::tie(a.chosen, a.order) < std::tie(b.chosen, b.order);
    });
    for (TLine& line : _lines) {
      if (line.count > 1) line.text += " (" + std::to_string(line.count) + " times)";
      _report.lines.push_back(std::move(line.text));
    }
    if (end.failed) _report.lines.push_back(std::move(failure_line));
    _report.complete = _problems == 0 && !end.failed;
    return std::move(_report);
  }

 private:
  struct TDocument {
    TOrigin origin;
    bool read = false;
  };
  struct TLine {
    int chosen;
    int order;
    std::string text;
    int count = 1;
  };

  void take_staged(const TTraceRecord& record) {
    TOrigin from = origin_of(record.file);
    if (!record.item.empty()) from.entry = record.item;
    _staged_from[record.text] = from;
    _staged_files.insert(from.file);
    order_of(from);
    // An archive's document is recorded where it was extracted, then again where it was moved.
    const bool moved = !record.item.empty() && _last_staged &&
                       key_of(_last_staged->origin) == key_of(from) &&
                       _last_staged->index.has_value();
    if (moved) {
      _document_at[record.text] = *_last_staged->index;
      _last_staged.reset();
      return;
    }
    std::optional<std::size_t> index;
    if (is_document(record.text)) {
      index = _documents.size();
      _document_at[record.text] = *index;
      _documents.push_back({from});
    }
    _last_staged = TStaged{from, index};
  }

  void take_built(const TTraceRecord& record) {
    if (const auto found = _document_at.find(record.file); found != _document_at.end())
      _documents[found->second].read = true;
    _reading.clear();
    // What raised before this went by: the run went on.
    _errors.clear();
    ++_report.documents;
    if (record.text != "0") return;
    const TOrigin origin = origin_of(record.file);
    if (_told.contains(key_of(origin))) return;
    // Read as it is: worth saying, but nothing went wrong.
    tell(origin, {}, "holds nothing to import", false);
  }

  void take_no_model(const TTraceRecord& record) {
    // Its conversion's failure is told already, and is the cause.
    if (_unconverted.contains(record.item)) return;
    const std::string model = printable(record.item);
    TOrigin origin = origin_of(record.file);
    if (origin.entry.empty()) origin.entry = model;
    // One line for every placement of the same model.
    const auto told = _line_at.find(line_text(origin, model, record.text));
    if (told != _line_at.end()) {
      ++_lines[told->second].count;
      return;
    }
    tell(origin, model, record.text);
  }

  // The closing line: where the run failed, in words, and its cause only when no file's line
  // carries it.
  std::string find_failure() {
    const std::string cause = place_failure();
    const std::string line = "the import failed " + failure_place();
    return cause.empty() ? line : line + ": " + cause;
  }

  // Finds the point where the run failed and tells the cause there, unless a piece told it;
  // the cause when no file can carry it.
  std::string place_failure() {
    const bool raised = !_escaped.item.empty();
    // A piece that raised named its file, or its reason, in the message, and told the cause.
    const auto told = std::find_if(_errors.rbegin(), _errors.rend(), [&](const TTraceRecord& e) {
      const std::string_view reason = reason_of(e.text);
      return (!e.file.empty() && _escaped.text.find(e.file) != std::string::npos) ||
             (!reason.empty() && _escaped.text.find(reason) != std::string::npos);
    });
    if (raised && told != _errors.rend()) {
      _failed_at = origin_of(*told);
      return {};
    }
    if (!_reading.empty()) {
      _failed_at = origin_of(_reading);
      if (raised) tell(*_failed_at, {}, meaning_of(_escaped));
      return {};
    }
    if (!raised) return {};
    if (!_errors.empty()) _failed_at = origin_of(_errors.back());
    return meaning_of(_escaped);
  }

  // Where the run failed: at a file the user knows, else how far it had come.
  std::string failure_place() const {
    if (_failed_at && known(*_failed_at)) {
      const std::string file = platform::file_name(_failed_at->file);
      return "at " + (_failed_at->entry.empty() ? file : _failed_at->entry + " in " + file);
    }
    if (_report.documents == 0) return "before any document was read";
    return "after " + plural(_report.documents, "document") +
           (_report.documents == 1 ? " was read" : " were read");
  }

  std::string why_not_read(TRunEnd end) const {
    if (end.failed) return "not read: the import failed " + failure_place();
    if (_ended) return "not read: the import ended at " + platform::file_name(_ended->file);
    if (end.stopped) return "not read: the import was stopped before it";
    return "not read";
  }

  // A file the user knows: one chosen, or one whose copy was staged.
  bool known(const TOrigin& origin) const {
    if (std::find(_chosen.begin(), _chosen.end(), origin.file) != _chosen.end()) return true;
    return std::any_of(_staged_from.begin(), _staged_from.end(),
                       [&](const auto& staged) { return staged.second.file == origin.file; });
  }

  // The origin of a path: where its copy came from when it was staged, else the path itself,
  // told with the chosen file it is, or with the one the run was at when it first came.
  TOrigin origin_of(const std::string& path) {
    if (const auto found = _staged_from.find(path); found != _staged_from.end()) {
      _at = found->second.chosen;
      return found->second;
    }
    if (const int chosen = chosen_index(path); chosen >= 0) {
      _at = chosen;
      return {path, {}, _at};
    }
    const auto first = _first_at.try_emplace(path, _at).first;
    return {path, {}, first->second};
  }

  // Which of the chosen files a path is; -1 for none. The run takes them in order, so a file
  // chosen twice is the one the run is at, else the next one after it.
  int chosen_index(const std::string& path) const {
    const auto at = static_cast<std::size_t>(std::max(_at, 0));
    if (at < _chosen.size() && _chosen[at] == path) return static_cast<int>(at);
    const auto next =
        std::find(_chosen.begin() + static_cast<std::ptrdiff_t>(std::min(at, _chosen.size())),
                  _chosen.end(), path);
    const auto found =
        next != _chosen.end() ? next : std::find(_chosen.begin(), _chosen.end(), path);
    return found == _chosen.end() ? -1 : static_cast<int>(found - _chosen.begin());
  }

  // The origin of what a record is about: its item is the entry when its file has none, so
  // that its line is told, and ordered, with that entry.
  TOrigin origin_of(const TTraceRecord& record) {
    TOrigin origin = origin_of(record.file);
    if (origin.entry.empty()) origin.entry = record.item;
    return origin;
  }

  // The order in which an origin was first met, its file's own lines before its entries'.
  int order_of(const TOrigin& origin) {
    _order.try_emplace({origin.file, {}}, static_cast<int>(_order.size()));
    return _order.try_emplace(key_of(origin), static_cast<int>(_order.size())).first->second;
  }

  static std::string line_text(const TOrigin& origin, const std::string& item,
                               const std::string& text) {
    std::string line = origin.file.empty() ? std::string("(no file)") : origin.file;
    if (!origin.entry.empty()) line += ": " + origin.entry;
    if (!item.empty() && item != origin.entry) line += ": " + item;
    return line + ": " + text;
  }

  void tell(const TOrigin& origin, const std::string& item, const std::string& text,
            bool problem = true) {
    if (problem) ++_problems;
    _told.insert(key_of(origin));
    _told_files.insert(origin.file);
    std::string line = line_text(origin, item, text);
    if (!_line_at.try_emplace(line, _lines.size()).second) return;
    _lines.push_back({origin.chosen, order_of(origin), std::move(line)});
  }

  struct TStaged {
    TOrigin origin;
    std::optional<std::size_t> index;  // of the document it staged, if it is one
  };

  const std::vector<std::string>& _chosen;
  std::set<std::string> _unconverted;  // the models whose conversion failed
  int _at = -1;                        // the chosen file the run was last at
  std::map<std::string, int> _first_at;
  std::map<TOriginKey, int> _order;
  std::map<std::string, TOrigin> _staged_from;
  std::set<std::string> _staged_files;
  std::optional<TStaged> _last_staged;
  std::vector<TDocument> _documents;                // in the order they were staged
  std::map<std::string, std::size_t> _document_at;  // by the staged copy's path
  std::string _reading;  // the staged document being read, until it is built
  std::optional<TOrigin> _ended;
  std::optional<TOrigin> _failed_at;
  std::set<TOriginKey> _told;
  std::set<std::string> _told_files;
  TTraceRecord _escaped;
  std::vector<TTraceRecord> _errors;  // since the last document built
  std::vector<TLine> _lines;
  std::map<std::string, std::size_t> _line_at;  // by the line's text
  int _problems = 0;
  TReport _report;
};

}  // namespace

void TTraceCollector::trace(const TTraceRecord& record) {
  _records.push_back(record);
  if (record.kind == TraceKind::reading) _reading = record.file;
  if (record.kind != TraceKind::built) return;
  _reading.clear();
  ++_documents_built;
}

void TTraceCollector::shown(std::string_view text) {
  // Lines end with LF, or with CR LF as the module breaks them.
  for (std::size_t begin = 0, end; begin < text.size(); begin = end + 1) {
    end = std::min(text.find('\n', begin), text.size());
    std::string_view line = text.substr(begin, end - begin);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    _records.push_back({TraceKind::problem, "shown", _reading, {}, std::string(line)});
  }
}

TReport make_report(const std::vector<std::string>& chosen,
                    const std::vector<TTraceRecord>& records,
                    const std::vector<simhost::TMeshloadCall>& conversions, TRunEnd end) {
  TReporter reporter(chosen, conversions);
  for (const TTraceRecord& record : records) reporter.take(record);
  for (const simhost::TMeshloadCall& call : conversions) reporter.take(call);
  return reporter.finish(end);
}

}  // namespace tool
