#include "conversion/uLexYacc.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/exceptions.h"

namespace {

using conversion::ELex;
using conversion::TLexState;
using conversion::TLexTransition;
using conversion::TLexYacc;
using conversion::TYaccAction;
using conversion::TYaccGoto;
using conversion::TYaccRule;
using conversion::TYaccState;
using conversion::TYaccTables;
using platform::TStringStream;

class Engine : public TLexYacc {
 public:
  using TLexYacc::run_parser;
  using TLexYacc::run_scanner;
  using TLexYacc::TLexYacc;
};

std::string lex_message(const std::function<void()>& body) {
  return test_support::message_of<ELex>(body, "(nothing raised)");
}

TEST(LexYaccInput, CarriageReturnsLinesAndEnd) {
  TStringStream input("a\r\nb\rc\n");
  Engine engine(&input, nullptr, nullptr);
  EXPECT_EQ(engine.yyLineNo, 1);
  EXPECT_EQ(engine.get_char(), 'a');
  EXPECT_EQ(engine.get_char(), '\n');  // CR LF is one line break
  EXPECT_EQ(engine.yyLineNo, 2);
  EXPECT_EQ(engine.yyColNo, 1);
  EXPECT_EQ(engine.get_char(), 'b');
  EXPECT_EQ(engine.get_char(), 'c');  // a lone CR is dropped
  EXPECT_EQ(engine.get_char(), '\n');
  EXPECT_EQ(engine.yyLineNo, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(engine.get_char(), '\0');
  EXPECT_EQ(engine.yyLineNo, 3);
}

TEST(LexYaccInput, PushBackIsLastInFirstOutAndHolds1025) {
  TStringStream input("z");
  Engine engine(&input, nullptr, nullptr);
  engine.unget_char('x');
  engine.unget_char('y');
  EXPECT_EQ(engine.yyColNo, -2);
  EXPECT_EQ(engine.get_char(), 'y');
  EXPECT_EQ(engine.get_char(), 'x');
  EXPECT_EQ(engine.get_char(), 'z');
  // A line feed given back does not count its line again.
  engine.unget_char('\n');
  EXPECT_EQ(engine.get_char(), '\n');
  EXPECT_EQ(engine.yyLineNo, 1);

  for (int i = 0; i < 1025; ++i) engine.unget_char('q');
  EXPECT_EQ(engine.yyUngetPtr, 1025);
  EXPECT_EQ(lex_message([&] { engine.unget_char('q'); }), "Lex (1): input buffer overflow");
}

TEST(LexYaccInput, FatalLimitsNameTheLine) {
  TStringStream input("\n\n");
  Engine engine(&input, nullptr, nullptr);
  engine.get_char();
  engine.get_char();
  engine.mark(2048);
  EXPECT_EQ(lex_message([&] { engine.mark(2049); }), "Lex (3): too many rules");
  for (int i = 0; i < 2048; ++i) engine.push_match(1);
  EXPECT_EQ(lex_message([&] { engine.push_match(1); }), "Lex (3): match stack overflow");
}

TEST(LexYaccOutput, EchoAndErrorLines) {
  TStringStream input("a");
  TStringStream output;
  TStringStream error;
  Engine engine(&input, &output, &error);
  engine.put_char('x');
  engine.put_char('\0');
  engine.put_char('\n');
  EXPECT_TRUE(engine.default_action());  // no rule matched "a": echoed
  EXPECT_EQ(engine.yyLastChar, 'a');
  EXPECT_FALSE(engine.default_action());  // the end of input
  EXPECT_EQ(engine.yyLState, 1);
  EXPECT_EQ(output.bytes(), "x\r\na");
  engine.error_line("Syntax Error");
  EXPECT_EQ(error.bytes(), "Syntax Error\r\n");

  Engine silent(&input, nullptr, nullptr);
  silent.put_char('x');
  silent.error_line("Syntax Error");  // nowhere to go: nothing happens
}

// Rules: 1 "ab", 2 "a", 3 any single byte but NUL. Rule 1 may reject its match.
constexpr TLexTransition any_but_nul{
    {{~std::uint64_t{1}, ~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}}}, 3};
constexpr TLexTransition start_transitions[] = {
    {{{0, std::uint64_t{1} << ('a' - 64), 0, 0}}, 2},
    any_but_nul,
};
constexpr TLexTransition after_a[] = {{{{0, std::uint64_t{1} << ('b' - 64), 0, 0}}, 4}};
constexpr std::int32_t rules_a[] = {2, 3};
constexpr std::int32_t rule_any[] = {3};
constexpr std::int32_t rule_ab[] = {1};
constexpr TLexState test_scanner[] = {
    {{}, {}, start_transitions}, {{}, {}, start_transitions}, {rules_a, rules_a, after_a},
    {rule_any, rule_any, {}},    {rule_ab, rule_ab, {}},
};

std::vector<std::string> scan_all(const std::string& text, bool reject_ab) {
  TStringStream input(text);
  Engine engine(&input, nullptr, nullptr);
  std::vector<std::string> tokens;
  for (;;) {
    const std::int32_t token = engine.run_scanner(test_scanner, [&](std::int32_t rule) {
      if (rule == 1 && reject_ab) {
        engine.yyReject = true;
        return;
      }
      engine.set_return(rule);
    });
    if (token == 0) {
      EXPECT_EQ(engine.yyText, "");
      EXPECT_EQ(engine.yyLState, 1);
      return tokens;
    }
    tokens.push_back(std::to_string(token) + ":" + engine.yyText);
  }
}

TEST(LexYaccScanner, LongestMatchRejectAndEnd) {
  EXPECT_EQ(scan_all("", false), std::vector<std::string>{});
  EXPECT_EQ(scan_all("abac", false), (std::vector<std::string>{"1:ab", "2:a", "3:c"}));
  // Rejecting "ab" falls back to the next match, "a", and gives "b" back to the input.
  EXPECT_EQ(scan_all("ab", true), (std::vector<std::string>{"2:a", "3:b"}));
}

// list : (1) | list 'x' (2) | list error ';' (3)
constexpr TYaccAction list_actions[] = {{0, 0}, {'x', 2}, {256, 3}};
constexpr TYaccGoto list_gotos[] = {{1, 1}};
constexpr TYaccAction error_actions[] = {{';', 4}};
constexpr TYaccState list_states[] = {
    {1, {}, list_gotos}, {0, list_actions, {}}, {2, {}, {}}, {0, error_actions, {}}, {3, {}, {}},
};
constexpr TYaccRule list_rules[] = {{0, 1}, {2, 1}, {3, 1}};
constexpr TYaccTables list_tables{list_states, list_rules};

struct ParseResult {
  std::int32_t result;
  std::string reductions;
  std::int32_t errors;
  std::string error_stream;
};

// Tokens are the characters of the text; each value is the character's position.
ParseResult parse(const std::string& text, std::int32_t abort_rule = 0,
                  conversion::TYaccFlag flag = conversion::yyfNone) {
  TStringStream error;
  Engine engine(nullptr, nullptr, &error);
  std::size_t position = 0;
  int yylval = 0;
  std::string reductions;
  const std::int32_t result = engine.run_parser(
      list_tables, yylval,
      [&]() -> std::int32_t {
        yylval = static_cast<int>(position);
        return position < text.size() ? static_cast<unsigned char>(text[position++]) : 0;
      },
      [&](std::int32_t rule, std::span<const int> rhs, int& yyval) {
        reductions += std::to_string(rule);
        if (rule == 2) (reductions += '@') += std::to_string(rhs[1]);
        yyval = 0;
        if (rule == abort_rule) engine.yyFlag = flag;
      });
  return {result, reductions, engine.yyNErrs, error.bytes()};
}

TEST(LexYaccParser, AcceptsAndPassesValues) {
  const ParseResult r = parse("xx");
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.reductions, "12@02@1");
  EXPECT_EQ(r.errors, 0);
  EXPECT_EQ(r.error_stream, "");
}

TEST(LexYaccParser, RecoversThroughTheErrorToken) {
  // "y" is an error: one message, then tokens are discarded up to ";".
  const ParseResult r = parse("xyx;x");
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.reductions, "12@032@4");
  EXPECT_EQ(r.errors, 1);
  EXPECT_EQ(r.error_stream, "Syntax Error\r\n");
  // Without ";" the end of input comes while recovering: aborted.
  const ParseResult end = parse("xy");
  EXPECT_EQ(end.result, 1);
  EXPECT_EQ(end.error_stream, "Syntax Error\r\n");
}

TEST(LexYaccParser, ActionFlags) {
  EXPECT_EQ(parse("xxx", 2, conversion::yyfAbort).result, 1);
  const ParseResult accept = parse("xy", 2, conversion::yyfAccept);
  EXPECT_EQ(accept.result, 0);
  EXPECT_EQ(accept.reductions, "12@0");
  // yyfError goes to the recovery without a message. The state reached by the reduction is not
  // on the stack yet, so only the start state is searched for the error token: aborted.
  const ParseResult error = parse("xx;x", 2, conversion::yyfError);
  EXPECT_EQ(error.result, 1);
  EXPECT_EQ(error.errors, 1);
  EXPECT_EQ(error.error_stream, "");
}

}  // namespace
