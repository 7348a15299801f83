#include "mcp/scan_pattern.h"

namespace quorvane {
namespace {

// A set of code points: each ASCII character on its own, and all others together.
struct CharSet {
  std::array<bool, 128> ascii{};
  bool others = false;

  void add_range(char lo, char hi) {
    for (int c = lo; c <= hi; ++c) ascii[c] = true;
  }
  void add(const CharSet& set) {
    for (int c = 0; c < 128; ++c) ascii[c] = ascii[c] || set.ascii[c];
    others = others || set.others;
  }
  void negate() {
    for (bool& member : ascii) member = !member;
    others = !others;
  }
};

bool is_printable(char c) { return c >= 0x20 && c <= 0x7E; }
bool is_letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_punctuation(char c) { return is_printable(c) && c != ' ' && !is_letter_or_digit(c); }

// \d \w \s and their negations \D \W \S, as RE2 defines them.
std::optional<CharSet> perl_class(char name) {
  CharSet set;
  char lower = static_cast<char>(name | 0x20);  // only D W S become d w s
  if (lower == 'd') {
    set.add_range('0', '9');
  } else if (lower == 'w') {
    set.add_range('0', '9');
    set.add_range('A', 'Z');
    set.add_range('a', 'z');
    set.add_range('_', '_');
  } else if (lower == 's') {
    set.add_range('\t', '\n');
    set.add_range('\f', '\r');
    set.add_range(' ', ' ');
  } else {
    return std::nullopt;
  }
  if (lower != name) set.negate();
  return set;
}

// Reads the pattern from left to right; every step either consumes what it recognises or declines.
class PatternReader {
 public:
  explicit PatternReader(std::string_view pattern) : rest_(pattern) {}

  bool at_end() const { return rest_.empty(); }
  bool next_is(char c) const { return !rest_.empty() && rest_.front() == c; }
  bool take(char c) {
    if (!next_is(c)) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // \d \w \s \D \W \S.
  std::optional<CharSet> take_perl_class() {
    if (rest_.size() < 2 || rest_[0] != '\\') return std::nullopt;
    auto set = perl_class(rest_[1]);
    if (set) rest_.remove_prefix(2);
    return set;
  }

  // One character written as an escape: \n \r \t \f \v or an escaped ASCII punctuation character.
  std::optional<char> take_escaped() {
    if (rest_.size() < 2 || rest_[0] != '\\') return std::nullopt;
    char c = rest_[1];
    char meant = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == 'f' ? '\f'
               : c == 'v' ? '\v' : is_punctuation(c) ? c : '\0';
    if (meant == '\0') return std::nullopt;
    rest_.remove_prefix(2);
    return meant;
  }

  // One character inside a bracket class: printable ASCII other than [ \ ], or an escape.
  std::optional<char> take_class_character() {
    if (next_is('\\')) return take_escaped();
    if (rest_.empty() || !is_printable(rest_.front()) || next_is('[') || next_is(']')) {
      return std::nullopt;
    }
    char c = rest_.front();
    rest_.remove_prefix(1);
    return c;
  }

  // One literal character outside a class: printable ASCII other than the operators, or an escape.
  std::optional<char> take_literal() {
    if (next_is('\\')) return take_escaped();
    if (rest_.empty() || !is_printable(rest_.front())) return std::nullopt;
    char c = rest_.front();
    if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos) return std::nullopt;
    rest_.remove_prefix(1);
    return c;
  }

  // A decimal number from 1 to 1000 without leading zeros.
  std::optional<std::uint16_t> take_count() {
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < rest_.size() && digits < 5 && rest_[digits] >= '0' && rest_[digits] <= '9') {
      value = value * 10 + static_cast<unsigned>(rest_[digits] - '0');
      ++digits;
    }
    if (digits == 0 || rest_[0] == '0' || value > 1000) return std::nullopt;
    rest_.remove_prefix(digits);
    return static_cast<std::uint16_t>(value);
  }

  std::optional<CharSet> take_bracket_class();
  std::optional<CharSet> take_class() {
    if (next_is('[')) return take_bracket_class();
    return take_perl_class();
  }

 private:
  std::string_view rest_;
};

// [...] or [^...], read as RE2 reads it: a - that does not stand between two characters is a
// member. Declines a leading ], a [ anywhere (RE2 reads [: as a named class) and \d-x.
std::optional<CharSet> PatternReader::take_bracket_class() {
  if (!take('[')) return std::nullopt;
  bool negated = take('^');
  if (next_is(']')) return std::nullopt;  // RE2 reads a leading ] as a member
  CharSet set;
  while (!take(']')) {
    if (auto group = take_perl_class()) {
      if (next_is('-') && !(rest_.size() >= 2 && rest_[1] == ']')) return std::nullopt;
      set.add(*group);
      continue;
    }
    auto lo = take_class_character();
    if (!lo) return std::nullopt;
    char hi = *lo;
    if (next_is('-') && rest_.size() >= 2 && rest_[1] != ']') {
      rest_.remove_prefix(1);
      auto end = take_class_character();
      if (!end || *end < *lo) return std::nullopt;
      hi = *end;
    }
    set.add_range(*lo, hi);
  }
  if (negated) set.negate();
  return set;
}

// The length of the well-formed UTF-8 sequence of one character beyond ASCII at the start of
// `bytes`, or 0 when there is none (a stray continuation byte, an overlong form, a surrogate, a code
// point past U+10FFFF, a cut-off sequence).
std::size_t utf8_sequence_length(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  auto continues = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < bytes.size() && byte(i) >= lo && byte(i) <= hi;
  };
  unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    bool second = lead == 0xE0 ? continues(1, 0xA0) : lead == 0xED ? continues(1, 0x80, 0x9F)
                                                                     : continues(1);
    return second && continues(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    bool second = lead == 0xF0 ? continues(1, 0x90) : lead == 0xF4 ? continues(1, 0x80, 0x8F)
                                                                     : continues(1);
    return second && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::optional<ScanPattern> ScanPattern::recognise(std::string_view pattern) {
  PatternReader reader(pattern);
  if (!reader.take('^')) return std::nullopt;
  auto set = reader.take_class();
  if (!set) return std::nullopt;
  ScanPattern scan;
  if (reader.take('+')) {
    scan.at_least_one_ = true;
  } else if (!reader.take('*')) {
    return std::nullopt;
  }
  if (!reader.next_is('$')) {
    auto tail = reader.take_literal();
    if (!tail || !reader.take('{') || !reader.take('0') || !reader.take(',')) return std::nullopt;
    auto count = reader.take_count();
    if (!count || !reader.take('}')) return std::nullopt;
    scan.tail_ = *tail;
    scan.tail_max_ = *count;
  }
  if (!reader.take('$') || !reader.at_end()) return std::nullopt;
  for (int c = 0; c < 128; ++c) scan.ascii_members_[c] = set->ascii[c];
  scan.other_members_ = set->others;
  return scan;
}

std::optional<std::size_t> ScanPattern::run_end(std::string_view text) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t size = text.size();
  std::size_t at = 0;
  for (;;) {
    // Sixteen bytes at a time while every one is a member, then byte by byte.
    while (at + 16 <= size) {
      bool all = true;
      for (std::size_t i = 0; i < 16; ++i) all &= ascii_members_[bytes[at + i]];
      if (!all) break;
      at += 16;
    }
    while (at < size && ascii_members_[bytes[at]]) ++at;
    if (at == size || bytes[at] < 0x80 || !other_members_) return at;
    std::size_t length = utf8_sequence_length(text.substr(at));
    if (length == 0) return std::nullopt;
    at += length;
  }
}

ScanPattern::Answer ScanPattern::match(std::string_view text) const {
  auto end = run_end(text);
  if (!end) return Answer::kUndecided;
  if (at_least_one_ && *end == 0) return Answer::kNoMatch;
  std::string_view tail = text.substr(*end);
  if (tail.size() > tail_max_) return Answer::kNoMatch;
  for (char c : tail) {
    if (c != tail_) return Answer::kNoMatch;
  }
  return Answer::kMatch;
}

}  // namespace quorvane
