/*
 * Answers the progress interface from stored values and passes each call through record, which
 * logs it, keeps it and then tells on_change. Setters store their value before recording, so the
 * callback sees the new state.
 */
#include "simhost/progress.h"

#include <algorithm>

#include "platform/widestring.h"

namespace simhost {

std::int32_t CProgress::get_position() {
  record({get_position_slot, "get_position", _position, {}, false});
  return _position;
}

void CProgress::set_max(std::int32_t value) {
  _max = value;
  record({set_max_slot, "set_max", value, {}, false});
}

void CProgress::set_position(std::int32_t value) {
  _position = value;
  record({set_position_slot, "set_position", value, {}, false});
}

void CProgress::set_text(const platform::WideString& text) {
  _text = platform::from_wide(text);
  record({set_text_slot, "set_text", 0, _text, false});
}

bool CProgress::can_continue() {
  ++_questions;
  bool go_on = std::find(_stop_texts.begin(), _stop_texts.end(), _text) == _stop_texts.end();
  // An answer scripted for this question number beats a stop text, and keep_going is asked only
  // when neither decides. After answer(2, true), the second question goes on even at a stop text.
  if (const auto scripted = _answers.find(_questions); scripted != _answers.end())
    go_on = scripted->second;
  else if (go_on && keep_going)
    go_on = keep_going();
  record({can_continue_slot, "can_continue", 0, {}, go_on});
  return go_on;
}

void CProgress::record(TProgressCall call) {
  // Plain calls: entered in the host's log for the order, never failed by it.
  if (_calls) _calls->enter("IProgress", call.operation, call.name.c_str());
  // The call is moved away here, so the log entry above has to read its name first.
  _recorded.push_back(std::move(call));
  if (on_change) on_change(*this);
}

}  // namespace simhost
