/*
 * Supplies the steps from which run_scanner builds a token: start_token picks the state, scan_char
 * extends yyText, mark and push_match record accepting rules, and find_match cuts the text back to
 * the chosen rule's length. Characters beyond the match return to yyUngetBuf, which get_char
 * empties before it reads the input again.
 */
#include "conversion/uLexYacc.h"

#include "platform/numbers.h"

namespace conversion {

TLexYacc::TLexYacc(platform::TStream* input, platform::TStream* output, platform::TStream* error)
    : fInput(input), fOutput(output), fError(error) {
  yyLineNo = 1;
  clear();
}

bool TLexYacc::read_char(char& c) { return fInput && fInput->read(&c, 1) == 1; }

void TLexYacc::write_char(char c) {
  if (fOutput) fOutput->write(&c, 1);
}

void TLexYacc::fatal(const std::string& message) {
  throw ELex(platform::format("Lex (%d): %s", {yyLineNo, message}));
}

char TLexYacc::get_char() {
  char c;
  if (yyUngetPtr > 0) {
    c = yyUngetBuf[static_cast<std::size_t>(--yyUngetPtr)];
  } else if (!read_char(c)) {
    c = 0;
  } else {
    // The character after a CR takes its place, so CR LF arrives as one LF. Lines are counted only
    // on this fresh read, not when a pushed back LF is read again.
    if (c == '\r' && !read_char(c)) c = 0;
    if (c == '\n') {
      ++yyLineNo;
      yyColNo = 0;
    }
  }
  ++yyColNo;
  return c;
}

void TLexYacc::unget_char(char c) {
  if (yyUngetPtr >= unget_places) fatal("input buffer overflow");
  yyUngetBuf[static_cast<std::size_t>(yyUngetPtr++)] = c;
  --yyColNo;
}

void TLexYacc::put_char(char c) {
  if (c == 0) return;
  if (c == '\n') write_char('\r');
  write_char(c);
}

bool TLexYacc::wrap() { return true; }

void TLexYacc::unget_text(std::int32_t n) {
  // Pushed back from the end because the buffer is last in, first out: "abc" with n = 1 pushes c,
  // then b, and b is read next.
  for (std::int32_t i = text_length(); i > n; --i)
    unget_char(yyText[static_cast<std::size_t>(i - 1)]);
  if (n < text_length()) yyText.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
}

void TLexYacc::set_return(std::int32_t n) {
  yyRetVal = n;
  yyDone = true;
}

// Going through unsigned char keeps codes above 127 positive; run_parser takes a negative token as
// the end of input.
void TLexYacc::set_return_char(char c) { set_return(static_cast<unsigned char>(c)); }

void TLexYacc::start_token() {
  // After an empty or failed match yyLastChar is 0, and the line-start state set earlier stays in
  // force.
  if (yyLastChar != 0) yyLState = yyLastChar == '\n' ? 1 : 0;
  yyState = yySState + yyLState;
  yyText = yySText;
  yySText.clear();
  yyMatches = 0;
  yyDone = false;
}

void TLexYacc::scan_char() {
  yyActChar = get_char();
  yyText += yyActChar;
}

void TLexYacc::mark(std::int32_t rule) {
  // Rule numbers start at 1.
  if (rule < 1 || rule > max_rules) fatal("too many rules");
  yyPos[static_cast<std::size_t>(rule - 1)] = text_length();
}

void TLexYacc::push_match(std::int32_t rule) {
  ++yyMatches;
  if (yyMatches > max_rules) fatal("match stack overflow");
  yyStack[static_cast<std::size_t>(yyMatches - 1)] = rule;
}

bool TLexYacc::find_match(std::int32_t& rule) {
  yyReject = false;
  const auto pos = [this](std::int32_t r) -> std::int32_t& {
    return yyPos[static_cast<std::size_t>(r - 1)];
  };
  while (yyMatches > 0 && pos(yyStack[static_cast<std::size_t>(yyMatches - 1)]) == 0) --yyMatches;
  if (yyMatches == 0) {
    unget_text(0);
    yyLastChar = 0;
    return false;
  }
  yySLeng = text_length();
  rule = yyStack[static_cast<std::size_t>(yyMatches - 1)];
  unget_text(pos(rule));
  // Clearing the length marks the rule as used: when its action sets yyReject, the next call skips
  // it and tries the one below.
  pos(rule) = 0;
  yyLastChar = yyText.empty() ? 0 : yyText.back();
  return true;
}

bool TLexYacc::default_action() {
  yyReject = false;
  yyActChar = get_char();
  bool echoed = true;
  if (yyActChar != 0) {
    put_char(yyActChar);
  } else {
    yyLState = 1;
    echoed = false;
  }
  yyLastChar = yyActChar;
  return echoed;
}

void TLexYacc::clear() {
  yyColNo = 0;
  yySState = 0;
  yyLState = 1;
  yyLastChar = 0;
  yyText.clear();
  yySText.clear();
}

std::int32_t TLexYacc::text_length() const { return static_cast<std::int32_t>(yyText.size()); }

void TLexYacc::error_line(const std::string& message) {
  if (!fError) return;
  fError->write(message.data(), message.size());
  fError->write("\r\n", 2);
}

}  // namespace conversion
