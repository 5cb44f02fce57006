// The run-time engine of table-driven scanners and LALR(1) parsers: character input with
// push-back, the steps a scanner is built from, and drivers for both kinds of tables.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace conversion {

// A fatal scanner error: "Lex (line): text".
class ELex : public platform::Exception {
 public:
  using Exception::Exception;
};

// What a parser action asks the driver to do after its reduction.
enum TYaccFlag { yyfNone, yyfAccept, yyfAbort, yyfError };

// Scanner tables: a deterministic automaton whose state 0 is the start state and state 1 the
// start state at the beginning of a line.
struct TLexCharSet {
  std::array<std::uint64_t, 4> bits;
  constexpr bool contains(unsigned char c) const { return (bits[c / 64] >> (c % 64)) & 1; }
};
struct TLexTransition {
  TLexCharSet chars;
  std::int32_t target;
};
struct TLexState {
  std::span<const std::int32_t> marks;    // rules that accept here
  std::span<const std::int32_t> matches;  // the same rules, by priority
  std::span<const TLexTransition> transitions;
};

// Parser tables. An action is a shift to a state (> 0), a reduction by a rule (< 0) or
// acceptance (0); a state with a default reduction reduces without reading a token.
struct TYaccAction {
  std::int32_t token;
  std::int32_t action;
};
struct TYaccGoto {
  std::int32_t nonterminal;
  std::int32_t state;
};
struct TYaccState {
  std::int32_t default_rule;  // 0: none
  std::span<const TYaccAction> actions;
  std::span<const TYaccGoto> gotos;
};
struct TYaccRule {
  std::int32_t length;
  std::int32_t lhs;
};
struct TYaccTables {
  std::span<const TYaccState> states;
  std::span<const TYaccRule> rules;  // rule r is rules[r - 1]
};

// One scanner and one parser over one input. All text is 8-bit. Token codes: 0 end of input,
// 1 to 255 single characters, 256 the error token, a language's named tokens from 257.
class TLexYacc : public platform::TInterfacedObject<platform::IInterface> {
 public:
  static constexpr std::int32_t max_rules = 2048;  // also the depth of the match stack
  static constexpr std::int32_t unget_places = 1025;
  static constexpr std::int32_t max_parse_depth = 1024;
  static constexpr std::int32_t error_token = 256;

  // Output and error streams may be absent.
  TLexYacc(platform::TStream* input, platform::TStream* output, platform::TStream* error);

  virtual bool read_char(char& c);
  virtual void write_char(char c);
  [[noreturn]] virtual void fatal(const std::string& message);
  // The next character: pushed back ones first (last in, first out); CR dropped, LF counts a
  // line, NUL at the end of input.
  virtual char get_char();
  virtual void unget_char(char c);
  // Echo: LF is written as CR LF, NUL not at all.
  virtual void put_char(char c);
  // Whether scanning ends at the end of input.
  virtual bool wrap();

  void unget_text(std::int32_t n);
  void set_return(std::int32_t n);
  void set_return_char(char c);
  void start_token();
  void scan_char();
  void mark(std::int32_t rule);
  void push_match(std::int32_t rule);
  bool find_match(std::int32_t& rule);
  bool default_action();
  void clear();
  std::int32_t text_length() const;
  void error_line(const std::string& message);

  platform::TStream* fInput;
  platform::TStream* fOutput;
  platform::TStream* fError;
  bool fUnicode = false;
  std::string yySText;
  std::int32_t yySState = 0;
  std::int32_t yyLState = 0;
  std::int32_t yyMatches = 0;
  std::array<std::int32_t, max_rules> yyStack{};  // 1-based in the engine's terms: yyStack[k - 1]
  std::array<std::int32_t, max_rules> yyPos{};    // yyPos[rule - 1]
  std::int32_t yySLeng = 0;
  std::array<char, unget_places> yyUngetBuf{};
  std::int32_t yyUngetPtr = 0;
  std::int32_t yyLineNo = 1;
  std::int32_t yyColNo = 0;
  std::string yyText;
  std::int32_t yyState = 0;
  char yyActChar = 0;
  char yyLastChar = 0;
  std::int32_t yyRule = 0;
  bool yyReject = false;
  bool yyDone = false;
  std::int32_t yyRetVal = 0;
  TYaccFlag yyFlag = yyfNone;
  std::int32_t yyErrFlag = 0;
  std::int32_t yyChar = -1;
  std::int32_t yyNErrs = 0;
  bool yyDebug = false;

 protected:
  // The scanner's main routine over its tables; `action(rule)` runs a rule's action, which
  // returns a token through set_return or skips the text.
  template <class Action>
  std::int32_t run_scanner(std::span<const TLexState> states, Action&& action);

  // The parser driver: 0 when the input is accepted, 1 when it is aborted. `lex()` gives the
  // next token and leaves its value in `yylval`; `reduce(rule, rhs, yyval)` computes the left
  // side's value from the values of the right side (rhs[0] is the first).
  template <class Value, class Lex, class Reduce>
  std::int32_t run_parser(const TYaccTables& tables, const Value& yylval, Lex&& lex,
                          Reduce&& reduce);
};

template <class Action>
std::int32_t TLexYacc::run_scanner(std::span<const TLexState> states, Action&& action) {
  for (;;) {
    start_token();
    for (;;) {
      const TLexState& state = states[static_cast<std::size_t>(yyState)];
      for (const std::int32_t rule : state.marks) mark(rule);
      for (auto it = state.matches.rbegin(); it != state.matches.rend(); ++it) push_match(*it);
      if (state.transitions.empty()) break;
      scan_char();
      const TLexTransition* next = nullptr;
      for (const TLexTransition& t : state.transitions) {
        if (t.chars.contains(static_cast<unsigned char>(yyActChar))) {
          next = &t;
          break;
        }
      }
      if (!next) break;
      yyState = next->target;
    }
    for (;;) {
      if (find_match(yyRule)) {
        action(yyRule);
        if (yyReject) continue;
      } else if (!default_action() && wrap()) {
        clear();
        set_return(0);
      }
      break;
    }
    if (yyDone) return yyRetVal;
  }
}

template <class Value, class Lex, class Reduce>
std::int32_t TLexYacc::run_parser(const TYaccTables& tables, const Value& yylval, Lex&& lex,
                                  Reduce&& reduce) {
  std::vector<std::int32_t> states;
  std::vector<Value> values;
  std::int32_t state = 0;
  Value yyval{};
  yyChar = -1;
  yyNErrs = 0;
  yyErrFlag = 0;

  const auto shift_on = [](const TYaccState& s, std::int32_t token) -> const TYaccAction* {
    for (const TYaccAction& a : s.actions)
      if (a.token == token) return &a;
    return nullptr;
  };

  for (;;) {
    // Push.
    if (states.size() >= static_cast<std::size_t>(max_parse_depth)) {
      error_line("yyParse stack overflow");
      return 1;
    }
    states.push_back(state);
    values.push_back(yyval);

    // Next, until something is pushed again.
    for (;;) {
      const TYaccState& current = tables.states[static_cast<std::size_t>(state)];
      std::int32_t rule = current.default_rule;
      bool error = false;
      if (rule == 0) {
        if (yyChar == -1) {
          yyChar = lex();
          if (yyChar < 0) yyChar = 0;
        }
        const TYaccAction* a = shift_on(current, yyChar);
        if (!a) {
          error = true;
          if (yyErrFlag == 0) error_line("Syntax Error");
        } else if (a->action == 0) {
          return 0;
        } else if (a->action > 0) {
          state = a->action;
          yyChar = -1;
          yyval = yylval;
          if (yyErrFlag > 0) --yyErrFlag;
          break;
        } else {
          rule = -a->action;
        }
      }

      if (!error) {
        yyFlag = yyfNone;
        const TYaccRule& r = tables.rules[static_cast<std::size_t>(rule - 1)];
        const auto length = static_cast<std::size_t>(r.length);
        reduce(rule, std::span<const Value>(values).last(length), yyval);
        states.resize(states.size() - length);
        values.resize(values.size() - length);
        for (const TYaccGoto& g : tables.states[static_cast<std::size_t>(states.back())].gotos) {
          if (g.nonterminal == r.lhs) {
            state = g.state;
            break;
          }
        }
        if (yyFlag == yyfAccept) return 0;
        if (yyFlag == yyfAbort) return 1;
        if (yyFlag != yyfError) break;
      }

      // Error recovery.
      if (yyErrFlag == 0) ++yyNErrs;
      if (yyErrFlag <= 2) {
        yyErrFlag = 3;
        const TYaccAction* recover = nullptr;
        while (!states.empty()) {
          recover = shift_on(tables.states[static_cast<std::size_t>(states.back())], error_token);
          if (recover && recover->action > 0) break;
          recover = nullptr;
          states.pop_back();
          values.pop_back();
        }
        if (!recover) return 1;
        state = recover->action;
        break;
      }
      if (yyChar == 0) return 1;
      yyChar = -1;
    }
  }
}

}  // namespace conversion
