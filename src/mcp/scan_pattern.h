// Schema patterns that one scan of the string decides, so long strings need not go through RE2.
//
// Recognised forms, and nothing else:
//   ^C*$   ^C+$   ^C*X{0,n}$   ^C+X{0,n}$
// C is a bracket class of ASCII members, negated or not ([A-Za-z0-9+/], [^/\\]; members are
// printable ASCII characters other than [ and \, ranges of them, the escapes \n \r \t \f \v, an
// escaped ASCII punctuation character, and \d \w \s \D \W \S), or one of \d \w \s \D \W \S alone.
// X is one printable ASCII character that is not a regular expression operator, or an escaped ASCII
// punctuation character; 1 <= n <= 1000, written without leading zeros.
//
// The answers are RE2's for the same pattern in UTF-8 mode: ^ and $ are the two ends of the text
// (a final new line is not skipped); \d \w \s are ASCII only ([0-9], [0-9A-Za-z_], [\t\n\f\r ]);
// a negated class, \D, \W and \S match every other code point, new line and non-ASCII characters
// included, each as one character.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane {

class ScanPattern {
 public:
  // The scanner for `pattern` when it has one of the forms above; nullopt for every other pattern.
  // Call it only for patterns RE2 compiles.
  static std::optional<ScanPattern> recognise(std::string_view pattern);

  enum class Answer { kMatch, kNoMatch, kUndecided };

  // Whether `text` matches. kUndecided only when the class admits non-ASCII characters and the
  // text holds bytes that are not UTF-8 where a class character may stand: ask RE2 then.
  Answer match(std::string_view text) const;

 private:
  ScanPattern() = default;

  // Where the longest run of class characters at the start of `text` ends (a byte offset), or
  // nullopt when that run meets bytes that are not UTF-8.
  std::optional<std::size_t> run_end(std::string_view text) const;

  std::array<bool, 256> ascii_members_{};  // indexed by byte; bytes from 0x80 are never members
  bool other_members_ = false;             // every code point beyond ASCII belongs to the class
  bool at_least_one_ = false;              // C+ rather than C*
  char tail_ = 0;                          // X
  std::uint16_t tail_max_ = 0;             // n; 0 when there is no X{0,n}
};

}  // namespace quorvane
