#include "tools/import_report.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/widestring.h"

namespace tool {

namespace {

using platform::TraceKind;
using platform::TTraceRecord;

// Where a staged copy came from: a chosen file, a file beside it, or an archive's entry.
struct TOrigin {
  std::string file;
  std::string entry;
  auto operator<=>(const TOrigin&) const = default;
};

// A staged BXF2 document: the staging renames an archive's entries of any letter case.
bool is_document(const std::string& path) {
  return platform::same_ascii_text(platform::extension(path), ".bxf2");
}

// The system's reason at the end of a cause, "action: reason"; empty when there is none.
std::string_view reason_of(std::string_view cause) {
  const auto colon = cause.rfind(": ");
  return colon == std::string_view::npos ? std::string_view() : cause.substr(colon + 2);
}

class TReporter {
 public:
  explicit TReporter(const std::vector<std::string>& chosen) : _chosen(chosen) {}

  void take(const TTraceRecord& record) {
    switch (record.kind) {
      case TraceKind::staged:
        take_staged(record);
        return;
      case TraceKind::reading:
        return;
      case TraceKind::built:
        take_built(record);
        return;
      case TraceKind::no_model:
        return;
      case TraceKind::problem:
      case TraceKind::ended:
      case TraceKind::error:
        tell(origin_of(record.file), record.item, record.text);
        if (record.kind == TraceKind::error) _errors.push_back(record);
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
    const std::string why_not_read = end.failed    ? "not read: the import failed before it"
                                     : end.stopped ? "not read: the import was stopped before it"
                                                   : "not read";
    for (const std::string& file : _chosen)
      if (!_told_files.contains(file) && !_staged_files.contains(file))
        tell({file, {}}, {}, why_not_read);
    for (const auto& [origin, path] : _documents)
      if (!_read_documents.contains(path) && !_told.contains(origin))
        tell(origin, {}, why_not_read);
    if (end.failed) {
      std::string line = "the import failed";
      if (!_escaped.item.empty()) {
        // The message names the file of the piece that raised, or gives its reason: that
        // piece has told the cause already.
        const bool told = std::any_of(_errors.begin(), _errors.end(), [&](const TTraceRecord& e) {
          const std::string_view reason = reason_of(e.text);
          return (!e.file.empty() && _escaped.text.find(e.file) != std::string::npos) ||
                 (!reason.empty() && _escaped.text.find(reason) != std::string::npos);
        });
        line +=
            told ? " (" + _escaped.item + ")" : ": " + _escaped.text + " (" + _escaped.item + ")";
      }
      _report.lines.push_back(std::move(line));
    }
    _report.complete = _problems == 0 && !end.failed;
    return std::move(_report);
  }

 private:
  void take_staged(const TTraceRecord& record) {
    const TOrigin origin = origin_of(record.file);
    const TOrigin from{origin.file, record.item.empty() ? origin.entry : record.item};
    _staged_from[record.text] = from;
    _staged_files.insert(from.file);
    if (!is_document(record.text)) return;
    // An archive's document is recorded where it was extracted and again where it was moved.
    const auto known = std::find_if(_documents.begin(), _documents.end(),
                                    [&](const auto& document) { return document.first == from; });
    if (known == _documents.end())
      _documents.emplace_back(from, record.text);
    else
      known->second = record.text;
  }

  void take_built(const TTraceRecord& record) {
    _read_documents.insert(record.file);
    ++_report.documents;
    if (record.text != "0") return;
    const TOrigin origin = origin_of(record.file);
    if (_told.contains(origin)) return;
    // Read as it is: worth saying, but nothing went wrong.
    tell(origin, {}, "holds nothing to import", false);
  }

  TOrigin origin_of(const std::string& path) const {
    const auto found = _staged_from.find(path);
    return found == _staged_from.end() ? TOrigin{path, {}} : found->second;
  }

  void tell(const TOrigin& origin, const std::string& item, const std::string& text,
            bool problem = true) {
    if (problem) ++_problems;
    std::string line = origin.file.empty() ? std::string("(no file)") : origin.file;
    if (!origin.entry.empty()) line += ": " + origin.entry;
    if (!item.empty() && item != origin.entry) line += ": " + item;
    line += ": " + text;
    _told.insert(origin);
    _told_files.insert(origin.file);
    if (std::find(_report.lines.begin(), _report.lines.end(), line) == _report.lines.end())
      _report.lines.push_back(std::move(line));
  }

  const std::vector<std::string>& _chosen;
  std::map<std::string, TOrigin> _staged_from;
  std::set<std::string> _staged_files;
  std::vector<std::pair<TOrigin, std::string>> _documents;
  std::set<std::string> _read_documents;
  std::set<TOrigin> _told;
  std::set<std::string> _told_files;
  TTraceRecord _escaped;
  std::vector<TTraceRecord> _errors;
  int _problems = 0;
  TReport _report;
};

}  // namespace

TReport make_report(const std::vector<std::string>& chosen,
                    const std::vector<TTraceRecord>& records,
                    const std::vector<simhost::TMeshloadCall>& conversions, TRunEnd end) {
  TReporter reporter(chosen);
  for (const TTraceRecord& record : records) reporter.take(record);
  for (const simhost::TMeshloadCall& call : conversions) reporter.take(call);
  return reporter.finish(end);
}

}  // namespace tool
