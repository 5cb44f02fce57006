// The progress display of the simulated host's main window: it keeps what the plug-in set,
// records every call, and answers "go on?" from a script.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/hapi.plugins.h"
#include "simhost/calls.h"

namespace simhost {

struct TProgressCall {
  int operation;       // the IProgress <name>_slot constant
  std::string name;    // "set_text"
  std::int32_t value;  // the maximum or position set, or the position read
  std::string text;    // the text set
  bool answer;         // what can_continue answered
  friend bool operator==(const TProgressCall&, const TProgressCall&) = default;
};

class CProgress : public platform::TInterfacedObject<host::IProgress> {
 public:
  explicit CProgress(CallLogPtr calls) : _calls(std::move(calls)) {}

  std::int32_t get_position() override;
  void set_max(std::int32_t value) override;
  void set_position(std::int32_t value) override;
  void set_text(const platform::WideString& text) override;
  bool can_continue() override;

  // The question-th call of can_continue (from 1) answers go_on; unscripted ones go on.
  void answer(int question, bool go_on) { _answers[question] = go_on; }
  // Every question asked while the text is this one answers stop.
  void stop_at_text(std::string text) { _stop_texts.push_back(std::move(text)); }
  // Asked at every question that no script answers, as it is asked: false answers stop.
  std::function<bool()> keep_going;
  // Told after every call, with this object as it now stands (a progress bar follows it).
  std::function<void(const CProgress&)> on_change;

  std::int32_t max() const { return _max; }
  std::int32_t position() const { return _position; }
  const std::string& text() const { return _text; }
  int questions() const { return _questions; }
  const std::vector<TProgressCall>& calls() const { return _recorded; }

 private:
  void record(TProgressCall call);

  CallLogPtr _calls;
  std::int32_t _max = 0;
  std::int32_t _position = 0;
  std::string _text;
  int _questions = 0;
  std::map<int, bool> _answers;
  std::vector<std::string> _stop_texts;
  std::vector<TProgressCall> _recorded;
};

}  // namespace simhost
