#include "wire/json_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "wire/json_quick_reader.h"

namespace quorvane {
namespace {

// Builds a Json value from SAX events, refusing duplicate keys and deep nesting. Modelled on
// nlohmann's own DOM builder, with the checks added and every message written by us.
class StrictDomBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit StrictDomBuilder(std::size_t input_size) : input_size_(input_size) {}

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool v) override { return add(Json(v)); }
  bool number_integer(number_integer_t v) override { return add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return add(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return add(Json(v)); }
  bool string(string_t& v) override { return add(Json(std::move(v))); }
  bool binary(binary_t&) override { return fail("Invalid JSON: binary values are not JSON."); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    Json& object = *stack_.back();
    if (object.contains(k)) return fail("Invalid JSON: an object repeats a member name.");
    pending_key_ = &object[k];
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    if (!error_.message.empty()) return false;  // our own refusal came first
    // nlohmann counts one position past the last byte when the text ran out.
    if (position > input_size_) {
      error_ = make_error(ErrorKind::kUnexpectedEof, "Invalid JSON: the text ends inside a value.");
    } else {
      error_ = make_error(ErrorKind::kInvalidData,
                          "Invalid JSON: syntax error at byte " + std::to_string(position) + ".");
    }
    return false;
  }

  Json take_root() { return std::move(root_); }
  const Error& error() const { return error_; }
  bool failed() const { return !error_.message.empty(); }

 private:
  bool fail(std::string message) {
    error_ = make_error(ErrorKind::kInvalidData, std::move(message));
    return false;
  }

  Json* place(Json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *pending_key_ = std::move(value);
    return pending_key_;
  }

  bool add(Json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    if (stack_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      return fail("Invalid JSON: nesting is deeper than " + std::to_string(kMaxJsonDepth) +
                  " levels.");
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  std::size_t input_size_;
  Json root_;
  std::vector<Json*> stack_;
  Json* pending_key_ = nullptr;
  Error error_;
};

// Reads a lenient pass over text the strict builder refused: keeps the string members of the
// outermost object and builds nothing else, so nesting costs no memory beyond the parser's own.
class LeadingStringMembers final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& v) override {
    if (depth_ == 1 && key_) members_.emplace(std::move(*key_), std::move(v));
    return scalar();
  }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      key_ = std::move(k);
      if (!seen_.insert(*key_).second) repeated_.insert(*key_);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  std::map<std::string, std::string> take() {
    for (const std::string& name : repeated_) members_.erase(name);
    return std::move(members_);
  }

 private:
  bool scalar() {
    key_.reset();
    return depth_ > 0 || outermost_is_object_;
  }
  bool open(bool object) {
    if (depth_ == 0) {
      if (!object) return false;
      outermost_is_object_ = true;
    }
    key_.reset();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return depth_ > 0;  // nothing after the outermost value matters
  }

  std::size_t depth_ = 0;
  bool outermost_is_object_ = false;
  std::optional<std::string> key_;
  std::set<std::string> seen_;
  std::set<std::string> repeated_;
  std::map<std::string, std::string> members_;
};

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of a "\uXXXX" escape starting at `at`, if one is there.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!is_hex(text[i])) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(text[i] <= '9' ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10);
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// `text` with every escaped surrogate that lacks its partner written as "\ufffd" (the same length,
// so byte offsets in messages still point into the original), or nullopt when there is none.
// Outside strings a backslash is a syntax error anyway, so escapes are found by pairs alone.
std::optional<std::string> with_lone_surrogates_replaced(std::string_view text) {
  std::optional<std::string> out;
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
    auto unit = escaped_unit(text, at);
    if (!unit) {
      at += 2;  // a two-character escape such as "\\" or "\n"
      continue;
    }
    if (is_high_surrogate(*unit)) {
      auto next = escaped_unit(text, at + 6);
      if (next && is_low_surrogate(*next)) {
        at += 12;
        continue;
      }
    }
    if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
      if (!out) out.emplace(text);
      out->replace(at + 2, 4, "fffd");
    }
    at += 6;
  }
  return out;
}

// nlohmann's compact writing of `value`, invalid UTF-8 replaced by U+FFFD.
void append_nlohmann_text(std::string& out, const Json& value) {
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
  char digits[24];
  auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), value);
  (void)ec;  // 24 characters hold every 64-bit integer
  out.append(digits, end);
}

// Whether any of the 8 bytes in `word` is a control character, a quote, a backslash or above 0x7F:
// the bytes a JSON string cannot hold as they are, or whose UTF-8 must be checked.
bool needs_care(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
  return ((word & kHighs) | below_space | has_zero(word ^ (kOnes * '"')) |
          has_zero(word ^ (kOnes * '\\'))) != 0;
}

// Writes `text` as a JSON string exactly as nlohmann's writer does when it is all ASCII: the
// two-character escapes for quote, backslash, backspace, form feed, line feed, carriage return and
// tab, "\u00xx" (lower-case hex) for the other control characters, every other byte as it is.
// Returns false, leaving `out` as it was, for text with any byte above 0x7F (its UTF-8 must be
// checked, which nlohmann's writer does).
bool append_ascii_string(std::string& out, std::string_view text) {
  // Most strings need no escape: they are written with one append.
  std::size_t clean = 0;  // the length of the leading run that needs no care
  while (text.size() - clean >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + clean, sizeof word);
    if (needs_care(word)) break;
    clean += 8;
  }
  while (clean < text.size()) {
    const auto c = static_cast<unsigned char>(text[clean]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++clean;
  }
  if (clean == text.size()) {
    const std::size_t at = out.size();
    out.append(text.size() + 2, '"');
    std::memcpy(out.data() + at + 1, text.data(), text.size());
    return true;
  }

  const std::size_t original_size = out.size();
  out.reserve(original_size + text.size() + 2);
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet written
  std::size_t i = clean;
  while (i < text.size()) {
    if (text.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (!needs_care(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i++]);
    if (c >= 0x80) {
      out.resize(original_size);
      return false;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - 1 - run);
    run = i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
  return true;
}

}  // namespace

std::map<std::string, std::string> leading_string_members(std::string_view text) {
  auto replaced = with_lone_surrogates_replaced(text);
  if (replaced) text = *replaced;
  LeadingStringMembers reader;
  try {
    (void)Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, false);
  } catch (const std::exception&) {
    // what was read up to the fault is kept
  }
  return reader.take();
}

Result<Json> parse_json(std::string_view text) {
  // nlohmann skips a UTF-8 byte-order mark silently; JSON text must not begin with one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return make_error(ErrorKind::kInvalidData, "Invalid JSON: syntax error at byte 1.");
  }
  // nlohmann takes a NUL byte for the end of the text and ignores what follows; a NUL is never
  // part of valid JSON text (inside strings it must be escaped).
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return make_error(ErrorKind::kInvalidData,
                      "Invalid JSON: syntax error at byte " + std::to_string(nul + 1) + ".");
  }
  if (auto quick = read_json_quickly(text)) return std::move(*quick);
  auto replaced = with_lone_surrogates_replaced(text);
  if (replaced) text = *replaced;
  StrictDomBuilder builder(text.size());
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;  // never expected with a handler; treated as a syntax error all the same
  }
  if (builder.failed()) return builder.error();
  if (!ok) return make_error(ErrorKind::kInvalidData, "Invalid JSON.");
  return builder.take_root();
}

void append_json_string(std::string& out, std::string_view text) {
  if (!append_ascii_string(out, text)) append_nlohmann_text(out, Json(std::string(text)));
}

void append_json_text(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += value.get_ref<const Json::boolean_t&>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      append_integer(out, value.get_ref<const Json::number_integer_t&>());
      break;
    case Json::value_t::number_unsigned:
      append_integer(out, value.get_ref<const Json::number_unsigned_t&>());
      break;
    case Json::value_t::string:
      if (!append_ascii_string(out, value.get_ref<const std::string&>())) {
        append_nlohmann_text(out, value);
      }
      break;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_json_text(out, element);
      }
      out += ']';
      break;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, name);
        out += ':';
        append_json_text(out, member);
      }
      out += '}';
      break;
    }
    default:  // floating-point numbers (and kinds JSON text never holds): nlohmann's own writing
      append_nlohmann_text(out, value);
      break;
  }
}

std::string to_json_text(const Json& value) {
  std::string out;
  out.reserve(128);
  append_json_text(out, value);
  return out;
}

Error missing_member(std::string_view record, std::string_view member) {
  return make_error(ErrorKind::kInvalidData,
                    std::string(record) + ": the member \"" + std::string(member) + "\" is missing.");
}

Error wrong_member_type(std::string_view record, std::string_view member, std::string_view type) {
  return make_error(ErrorKind::kInvalidData, std::string(record) + ": the member \"" +
                                                 std::string(member) + "\" must be " +
                                                 std::string(type) + ".");
}

}  // namespace quorvane
