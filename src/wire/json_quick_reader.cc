#include "wire/json_quick_reader.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Bytes that end a run of plain string content: the quote, the backslash, control characters
// and the first byte of every multi-byte UTF-8 sequence.
constexpr std::array<bool, 256> kStopsRun = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

bool in(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// The length of the well-formed UTF-8 sequence at `p` (Unicode's table of well-formed byte
// sequences), or 0.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  std::size_t left = static_cast<std::size_t>(end - p);
  unsigned char c = p[0];
  auto tail = [&](std::size_t i) { return i < left && in(p[i], 0x80, 0xBF); };
  if (in(c, 0xC2, 0xDF)) return tail(1) ? 2 : 0;
  if (c == 0xE0) return left > 1 && in(p[1], 0xA0, 0xBF) && tail(2) ? 3 : 0;
  if (in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) return tail(1) && tail(2) ? 3 : 0;
  if (c == 0xED) return left > 1 && in(p[1], 0x80, 0x9F) && tail(2) ? 3 : 0;
  if (c == 0xF0) return left > 1 && in(p[1], 0x90, 0xBF) && tail(2) && tail(3) ? 4 : 0;
  if (in(c, 0xF1, 0xF3)) return tail(1) && tail(2) && tail(3) ? 4 : 0;
  if (c == 0xF4) return left > 1 && in(p[1], 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
  return 0;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

class QuickReader {
 public:
  explicit QuickReader(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

  std::optional<Json> read() {
    Json root;
    if (!value(root)) return std::nullopt;
    while (!stack_.empty()) {
      skip_space();
      if (p_ == end_) return std::nullopt;
      Json& container = *stack_.back();
      unsigned char c = *p_++;
      if (c == (container.is_object() ? '}' : ']')) {
        stack_.pop_back();
        continue;
      }
      if (c != ',' || !element(container)) return std::nullopt;
    }
    skip_space();
    if (p_ != end_) return std::nullopt;
    return root;
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // The next member or item of `container`, after its "{", "[" or ",".
  bool element(Json& container) {
    if (container.is_array()) {
      auto& items = container.get_ref<Json::array_t&>();
      items.emplace_back();
      return value(items.back());
    }
    skip_space();
    std::string name;
    if (p_ == end_ || *p_ != '"' || !string(name)) return false;
    skip_space();
    if (p_ == end_ || *p_++ != ':') return false;
    auto [member, added] = container.get_ref<Json::object_t&>().try_emplace(std::move(name));
    return added && value(member->second);
  }

  // One value into `slot`; a container is opened, its first element read, and left on the stack.
  bool value(Json& slot) {
    skip_space();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
      case '[': {
        if (stack_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) return false;
        bool object = *p_++ == '{';
        slot = object ? Json::object() : Json::array();
        skip_space();
        if (p_ != end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          return true;
        }
        stack_.push_back(&slot);
        return element(slot);
      }
      case '"': {
        std::string text;
        if (!string(text)) return false;
        slot = std::move(text);
        return true;
      }
      case 't': return literal("true", Json(true), slot);
      case 'f': return literal("false", Json(false), slot);
      case 'n': return literal("null", Json(nullptr), slot);
      default: return number(slot);
    }
  }

  bool literal(std::string_view word, Json&& literal_value, Json& slot) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(reinterpret_cast<const char*>(p_), word.size()) != word) {
      return false;
    }
    p_ += word.size();
    slot = std::move(literal_value);
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? as the strict reader types it: a negative
  // integer is signed, any other integer unsigned, anything with a fraction or exponent a double.
  bool number(Json& slot) {
    const unsigned char* start = p_;
    auto digits = [&] {
      const unsigned char* first = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ - first;
    };
    bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (digits() == 0) {
      return false;
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      integer = false;
      if (digits() == 0) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      integer = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (digits() == 0) return false;
    }
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(p_);
    if (!integer) {
      // strtod, as the strict reader converts, and only where the decimal point is the C one.
      // (std::from_chars would give the same value but pull libm into the executable.)
      if (std::localeconv()->decimal_point[0] != '.') return false;
      std::string token(first, last);
      char* stop = nullptr;
      double parsed = std::strtod(token.c_str(), &stop);
      if (stop != token.c_str() + token.size() || !std::isfinite(parsed)) return false;
      slot = parsed;
    } else if (negative) {
      std::int64_t parsed = 0;
      auto [ptr, error] = std::from_chars(first, last, parsed);
      if (error != std::errc() || ptr != last) return false;
      slot = parsed;
    } else {
      std::uint64_t parsed = 0;
      auto [ptr, error] = std::from_chars(first, last, parsed);
      if (error != std::errc() || ptr != last) return false;
      slot = parsed;
    }
    return true;
  }

  // A string starting at its opening quote.
  bool string(std::string& out) {
    ++p_;
    for (;;) {
      const unsigned char* run = p_;
      for (;;) {
        while (p_ != end_ && !kStopsRun[*p_]) ++p_;
        if (p_ == end_ || *p_ < 0x80) break;
        std::size_t length = utf8_sequence(p_, end_);
        if (length == 0) return false;
        p_ += length;
      }
      if (p_ == end_) return false;
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
      unsigned char c = *p_++;
      if (c == '"') return true;
      if (c != '\\' || !escape(out)) return false;  // a control character, or a bad escape
    }
  }

  // One escape after its backslash.
  bool escape(std::string& out) {
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    auto unit = hex4();
    if (!unit) return false;
    std::uint32_t code_point = *unit;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return false;  // lone low surrogate
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      auto low = hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, code_point);
    return true;
  }

  std::optional<std::uint32_t> hex4() {
    if (end_ - p_ < 4) return std::nullopt;
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned char c = *p_++;
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        digit = (c | 0x20) - 'a' + 10;
      } else {
        return std::nullopt;
      }
      unit = unit * 16 + digit;
    }
    return unit;
  }

  const unsigned char* p_;
  const unsigned char* end_;
  std::vector<Json*> stack_;  // the open containers, innermost last
};

}  // namespace

std::optional<Json> read_json_quickly(std::string_view text) { return QuickReader(text).read(); }

}  // namespace quorvane
