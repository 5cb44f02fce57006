/*
 * Orders UTF-8 strings by their UTF-16 code units and gives CStringList its built-in comparisons.
 * Both public comparisons go through compare_utf16, which walks the common ASCII run as bytes and
 * decodes only from there on. The list's short overloads pass order() or equality() to the generic
 * operations of CList, so search needs a list already sorted by order().
 */
#include "lib/uList.h"

#include <cstdio>
#include <utility>

#include "platform/ascii.h"

namespace lib {

namespace {

// Reads a UTF-8 text as UTF-16 code units; a malformed byte stands for itself.
class Utf16Units {
 public:
  Utf16Units(std::string_view s, std::size_t from) : _s(s), _i(from) {}

  // The next unit, or -1 at the end.
  std::int32_t next() {
    if (_low) return static_cast<std::int32_t>(std::exchange(_low, 0));
    if (_i >= _s.size()) return -1;
    std::uint32_t c = byte(_i);
    std::uint32_t cp = c;
    std::size_t len = 1;
    // byte() gives 0 past the end, which is no continuation byte, so a sequence cut short matches
    // no branch and its lead byte comes out alone with len 1.
    if (c >= 0xF0 && c < 0xF5 && cont(1) && cont(2) && cont(3)) {
      cp = ((c & 0x07u) << 18) | ((byte(_i + 1) & 0x3Fu) << 12) | ((byte(_i + 2) & 0x3Fu) << 6) |
           (byte(_i + 3) & 0x3Fu);
      len = 4;
    } else if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
      cp = ((c & 0x0Fu) << 12) | ((byte(_i + 1) & 0x3Fu) << 6) | (byte(_i + 2) & 0x3Fu);
      len = 3;
    } else if (c >= 0xC0 && c < 0xE0 && cont(1)) {
      cp = ((c & 0x1Fu) << 6) | (byte(_i + 1) & 0x3Fu);
      len = 2;
    }
    _i += len;
    if (cp < 0x10000) return static_cast<std::int32_t>(cp);
    // U+1F600 leaves 0xF600 here: the low unit is 0xDC00 + 0x200 = 0xDE00, kept for the next call,
    // and the high unit 0xD800 + 0x3D = 0xD83D is returned now.
    cp -= 0x10000;
    _low = 0xDC00 + (cp & 0x3FF);
    return static_cast<std::int32_t>(0xD800 + (cp >> 10));
  }

 private:
  std::uint32_t byte(std::size_t k) const {
    return k < _s.size() ? static_cast<unsigned char>(_s[k]) : 0u;
  }
  bool cont(std::size_t k) const { return (byte(_i + k) & 0xC0u) == 0x80u; }

  std::string_view _s;
  std::size_t _i;
  std::uint32_t _low = 0;  // pending second unit of a surrogate pair
};

std::int32_t compare_utf16(std::string_view a, std::string_view b, bool fold_case) {
  auto f = [fold_case](std::int32_t c) { return fold_case ? platform::ascii_upper(c) : c; };
  // ASCII is one unit per byte whatever follows, so the common ASCII run is compared as bytes.
  std::size_t i = 0;
  std::size_t n = std::min(a.size(), b.size());
  for (; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca >= 0x80 || cb >= 0x80) break;
    std::int32_t fa = f(ca);
    std::int32_t fb = f(cb);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  // Everything before i was ASCII in both texts, so i is a character boundary in each.
  Utf16Units ua(a, i);
  Utf16Units ub(b, i);
  for (;;) {
    std::int32_t ca = ua.next();
    std::int32_t cb = ub.next();
    // The end is tested before folding; the text that ends first orders first, so "ab" precedes
    // "abc".
    if (ca < 0 || cb < 0) return ca == cb ? 0 : ca < 0 ? -1 : 1;
    ca = f(ca);
    cb = f(cb);
    // Units decide, not code points: U+1F600 begins with 0xD83D and orders before U+FF5E.
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

}  // namespace

std::int32_t compare_str(std::string_view a, std::string_view b) {
  return compare_utf16(a, b, false);
}

std::int32_t compare_text(std::string_view a, std::string_view b) {
  return compare_utf16(a, b, true);
}

_compare<std::string> CStringList::order() const {
  // The function captures this, so it must not outlive the list.
  return [this](const std::string& a, const std::string& b) {
    return _case_sensitive ? compare_str(a, b) : compare_text(a, b);
  };
}

_equal<std::string> CStringList::equality() const {
  return [this](const std::string& a, const std::string& b) {
    return _case_sensitive ? a == b : compare_text(a, b) == 0;
  };
}

std::int32_t CStringList::index_of(const std::string& item) const {
  std::int32_t index = -1;
  return find(item, index) ? index : -1;
}

bool CStringList::search(const std::string& item, std::int32_t& index) const {
  return search(item, order(), index);
}

bool CStringList::find(const std::string& item, std::int32_t& index) const {
  return find(item, equality(), index);
}

bool CStringList::remove(const std::string& item) { return remove(item, equality()); }

namespace detail {

void raise_index_error(std::int64_t index) {
  // The fixed text and the longest 64-bit number take 47 characters, which fits with the
  // terminator.
  char text[64];
  std::snprintf(text, sizeof text, "List index out of bounds (%lld)",
                static_cast<long long>(index));
  throw EListError(text);
}

void raise_sort_error() { throw EListError("List sort comparison is not a consistent order"); }

}  // namespace detail

}  // namespace lib
