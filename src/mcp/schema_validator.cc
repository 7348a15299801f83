#include "mcp/schema_validator.h"

#include "mcp/scan_pattern.h"
#include "mcp/uri_syntax.h"

#include <re2/re2.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

enum class Dialect { kDraft07, kDraft2020 };

constexpr std::string_view kDraft07Ids[] = {"http://json-schema.org/draft-07/schema#",
                                            "http://json-schema.org/draft-07/schema"};
constexpr std::string_view kDraft2020Ids[] = {"https://json-schema.org/draft/2020-12/schema",
                                              "https://json-schema.org/draft/2020-12/schema#"};

// Formats that draft-07 defines. Only "uri" is implemented; a schema asking draft-07 to assert one
// of the others is refused at compile time rather than silently checking less.
constexpr std::string_view kDraft07Formats[] = {
    "date-time", "date",          "time",         "email",         "idn-email",
    "hostname",  "idn-hostname",  "ipv4",         "ipv6",          "uri",
    "uri-reference", "iri",       "iri-reference", "uri-template", "json-pointer",
    "relative-json-pointer",      "regex"};

enum TypeBit : unsigned {
  kNull = 1u << 0,
  kBoolean = 1u << 1,
  kObject = 1u << 2,
  kArray = 1u << 3,
  kNumber = 1u << 4,
  kInteger = 1u << 5,
  kString = 1u << 6,
};

// ---- Numbers: exact comparison across int64, uint64 and double -------------------------------

bool is_integer_value(const Json& value) {
  if (value.is_number_integer()) return true;  // both signed and unsigned
  if (!value.is_number_float()) return false;
  double d = value.get<double>();
  return std::isfinite(d) && std::floor(d) == d;
}

// A JSON integer as sign and magnitude, so that every int64 and uint64 fits.
struct Magnitude {
  bool negative;
  std::uint64_t value;
};

Magnitude magnitude_of(const Json& integer) {
  if (integer.is_number_unsigned()) return {false, integer.get<std::uint64_t>()};
  std::int64_t v = integer.get<std::int64_t>();
  if (v >= 0) return {false, static_cast<std::uint64_t>(v)};
  return {true, static_cast<std::uint64_t>(-(v + 1)) + 1};
}

int compare_magnitudes(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int compare_integers(Magnitude a, Magnitude b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  int c = compare_magnitudes(a.value, b.value);
  return a.negative ? -c : c;
}

// Compares a finite non-negative double with a uint64, exactly.
int compare_double_magnitude(double d, std::uint64_t u) {
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (d >= kTwoTo64) return 1;
  double whole = std::floor(d);
  auto w = static_cast<std::uint64_t>(whole);  // exact: whole < 2^64
  if (w != u) return w < u ? -1 : 1;
  return d > whole ? 1 : 0;
}

int compare_double_integer(double d, Magnitude i) {
  bool negative = d < 0;
  if (negative != i.negative) return negative ? -1 : 1;
  int c = compare_double_magnitude(negative ? -d : d, i.value);
  return negative ? -c : c;
}

// Three-way comparison of two JSON numbers by mathematical value.
int compare_numbers(const Json& a, const Json& b) {
  bool a_float = a.is_number_float();
  bool b_float = b.is_number_float();
  if (a_float && b_float) {
    double x = a.get<double>(), y = b.get<double>();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (!a_float && !b_float) return compare_integers(magnitude_of(a), magnitude_of(b));
  if (a_float) return compare_double_integer(a.get<double>(), magnitude_of(b));
  return -compare_double_integer(b.get<double>(), magnitude_of(a));
}

// JSON equality as JSON Schema defines it for enum and const: numbers by value (1 == 1.0).
bool json_equal(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return compare_numbers(a, b) == 0;
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!json_equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !json_equal(it.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

// ---- Strings ----------------------------------------------------------------------------------

std::uint64_t count_code_points(const std::string& text) {
  std::uint64_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Whether `text` holds at least `least` code points; stops counting once it does.
bool has_code_points(const std::string& text, std::uint64_t least) {
  std::uint64_t count = 0;
  for (unsigned char c : text) {
    if (count >= least) break;
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count >= least;
}

// minLength and maxLength. A string never holds more code points than bytes, so a maxLength of at
// least its byte count needs no count, and a minLength needs only as many as it asks for.
bool length_within(const std::string& text, std::optional<std::uint64_t> min,
                   std::optional<std::uint64_t> max) {
  if (max && text.size() > *max && count_code_points(text) > *max) return false;
  if (min && !has_code_points(text, *min)) return false;
  return true;
}

// A schema pattern: RE2 decides, unless the pattern has a form one scan decides (scan_pattern.h).
struct StringPattern {
  StringPattern(const std::string& text, const RE2::Options& options)
      : re2(text, options), scan(re2.ok() ? ScanPattern::recognise(text) : std::nullopt) {}

  // JSON Schema searches the string; only the pattern's own anchors anchor it.
  bool matches(const std::string& value) const {
    if (scan) {
      ScanPattern::Answer answer = scan->match(value);
      if (answer != ScanPattern::Answer::kUndecided) return answer == ScanPattern::Answer::kMatch;
    }
    return RE2::PartialMatch(value, re2);
  }

  RE2 re2;
  std::optional<ScanPattern> scan;
};

}  // namespace

// ---- The compiled schema ----------------------------------------------------------------------

struct SchemaValidator::Node {
  bool reject_all = false;  // the boolean schema false
  unsigned types = 0;       // TypeBit mask; 0 means any type
  std::vector<std::pair<std::string, std::shared_ptr<const Node>>> properties;
  std::vector<std::string> required;
  bool closed = false;  // additionalProperties false
  std::optional<std::uint64_t> min_length, max_length;
  std::shared_ptr<const StringPattern> pattern;
  std::optional<Json> minimum, maximum;
  std::optional<std::vector<Json>> enum_values;
  std::optional<Json> const_value;
  std::vector<std::shared_ptr<const Node>> one_of, any_of;
  std::shared_ptr<const Node> items;
  std::optional<std::uint64_t> min_items, max_items;
  bool format_uri = false;

  bool validate(const Json& value) const;
  bool validate_type(const Json& value) const;
  bool validate_string(const std::string& value) const;
  bool validate_number(const Json& value) const;
  bool validate_object(const Json& value) const;
  bool validate_array(const Json& value) const;
};

namespace {

using Node = SchemaValidator::Node;

Error schema_error(std::string_view what, std::string_view keyword, const std::string& at) {
  std::string message = "Schema keyword \"";
  message.append(keyword).append("\" at ").append(at.empty() ? "/" : at).append(" ").append(what);
  return make_error(ErrorKind::kInvalidData, std::move(message));
}

std::string escape_pointer_token(std::string_view token) {
  std::string out;
  for (char c : token) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

class Compiler {
 public:
  explicit Compiler(Dialect dialect) : dialect_(dialect) {}

  Result<std::shared_ptr<const Node>> compile(const Json& schema, const std::string& at, bool root);

 private:
  Status apply_keyword(Node& node, const std::string& key, const Json& value, const std::string& at,
                       bool root);
  Result<std::uint64_t> non_negative(const std::string& key, const Json& value, const std::string& at);
  Status compile_types(Node& node, const Json& value, const std::string& at);
  Status compile_properties(Node& node, const Json& value, const std::string& at);
  Status compile_required(Node& node, const Json& value, const std::string& at);
  Status compile_pattern(Node& node, const Json& value, const std::string& at);
  Status compile_format(Node& node, const Json& value, const std::string& at);
  Result<std::vector<std::shared_ptr<const Node>>> compile_list(const std::string& key,
                                                                const Json& value,
                                                                const std::string& at);

  Dialect dialect_;
};

Result<std::shared_ptr<const Node>> Compiler::compile(const Json& schema, const std::string& at,
                                                      bool root) {
  auto node = std::make_shared<Node>();
  if (schema.is_boolean()) {
    node->reject_all = !schema.get<bool>();
    return std::shared_ptr<const Node>(std::move(node));
  }
  if (!schema.is_object()) {
    return make_error(ErrorKind::kInvalidData,
                      "Schema at " + (at.empty() ? std::string("/") : at) + " is not an object.");
  }
  for (auto it = schema.begin(); it != schema.end(); ++it) {
    Status status = apply_keyword(*node, it.key(), it.value(), at, root);
    if (!status) return std::move(status).error();
  }
  return std::shared_ptr<const Node>(std::move(node));
}

Status Compiler::apply_keyword(Node& node, const std::string& key, const Json& value,
                               const std::string& at, bool root) {
  const std::string here = at + "/" + escape_pointer_token(key);
  if (key == "type") return compile_types(node, value, at);
  if (key == "properties") return compile_properties(node, value, here);
  if (key == "required") return compile_required(node, value, at);
  if (key == "pattern") return compile_pattern(node, value, at);
  if (key == "format") return compile_format(node, value, at);
  if (key == "additionalProperties") {
    if (!value.is_boolean()) return schema_error("must be a boolean.", key, at);
    node.closed = !value.get<bool>();
    return {};
  }
  if (key == "minLength" || key == "maxLength" || key == "minItems" || key == "maxItems") {
    auto n = non_negative(key, value, at);
    if (!n) return std::move(n).error();
    auto& slot = key == "minLength"   ? node.min_length
                 : key == "maxLength" ? node.max_length
                 : key == "minItems"  ? node.min_items
                                      : node.max_items;
    slot = *n;
    return {};
  }
  if (key == "minimum" || key == "maximum") {
    if (!value.is_number()) return schema_error("must be a number.", key, at);
    (key == "minimum" ? node.minimum : node.maximum) = value;
    return {};
  }
  if (key == "enum") {
    if (!value.is_array()) return schema_error("must be an array.", key, at);
    node.enum_values = value.get<std::vector<Json>>();
    return {};
  }
  if (key == "const") {
    node.const_value = value;
    return {};
  }
  if (key == "oneOf" || key == "anyOf") {
    auto list = compile_list(key, value, here);
    if (!list) return std::move(list).error();
    (key == "oneOf" ? node.one_of : node.any_of) = std::move(*list);
    return {};
  }
  if (key == "items") {
    if (!value.is_object() && !value.is_boolean()) {
      return schema_error("must be a schema object.", key, at);
    }
    auto items = compile(value, here, false);
    if (!items) return std::move(items).error();
    node.items = std::move(*items);
    return {};
  }
  if (key == "description") {
    if (!value.is_string()) return schema_error("must be a string.", key, at);
    return {};
  }
  if (key == "$schema" && root) return {};  // the dialect, read before compiling
  return make_error(ErrorKind::kInvalidData, "Unsupported schema keyword \"" + key + "\" at " +
                                                 (at.empty() ? std::string("/") : at) + ".");
}

Result<std::uint64_t> Compiler::non_negative(const std::string& key, const Json& value,
                                             const std::string& at) {
  if (!is_integer_value(value) || compare_numbers(value, Json(0)) < 0) {
    return schema_error("must be a non-negative integer.", key, at);
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    return d >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(d);
  }
  return magnitude_of(value).value;
}

Status Compiler::compile_types(Node& node, const Json& value, const std::string& at) {
  static const std::pair<std::string_view, unsigned> kNames[] = {
      {"null", kNull},     {"boolean", kBoolean}, {"object", kObject}, {"array", kArray},
      {"number", kNumber}, {"integer", kInteger}, {"string", kString}};
  std::vector<Json> names = value.is_array() ? value.get<std::vector<Json>>() : std::vector<Json>{value};
  if (names.empty()) return schema_error("must name at least one type.", "type", at);
  for (const Json& name : names) {
    unsigned bit = 0;
    for (const auto& [text, b] : kNames) {
      if (name.is_string() && name.get_ref<const std::string&>() == text) bit = b;
    }
    if (bit == 0) return schema_error("names an unknown type.", "type", at);
    node.types |= bit;
  }
  return {};
}

Status Compiler::compile_properties(Node& node, const Json& value, const std::string& here) {
  if (!value.is_object()) {
    return make_error(ErrorKind::kInvalidData, "Schema keyword \"properties\" at " + here +
                                                   " must be an object.");
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto child = compile(it.value(), here + "/" + escape_pointer_token(it.key()), false);
    if (!child) return std::move(child).error();
    node.properties.emplace_back(it.key(), std::move(*child));
  }
  return {};
}

Status Compiler::compile_required(Node& node, const Json& value, const std::string& at) {
  if (!value.is_array()) return schema_error("must be an array of strings.", "required", at);
  for (const Json& name : value) {
    if (!name.is_string()) return schema_error("must be an array of strings.", "required", at);
    node.required.push_back(name.get<std::string>());
  }
  return {};
}

Status Compiler::compile_pattern(Node& node, const Json& value, const std::string& at) {
  if (!value.is_string()) return schema_error("must be a string.", "pattern", at);
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  auto pattern = std::make_shared<const StringPattern>(value.get<std::string>(), options);
  if (!pattern->re2.ok()) {
    return schema_error("is not a supported regular expression: " + pattern->re2.error(), "pattern", at);
  }
  node.pattern = std::move(pattern);
  return {};
}

Status Compiler::compile_format(Node& node, const Json& value, const std::string& at) {
  if (!value.is_string()) return schema_error("must be a string.", "format", at);
  if (dialect_ != Dialect::kDraft07) return {};  // 2020-12: an annotation only
  const auto& name = value.get_ref<const std::string&>();
  if (name == "uri") {
    node.format_uri = true;
    return {};
  }
  for (std::string_view defined : kDraft07Formats) {
    if (name == defined) return schema_error("names a format this validator cannot check.", "format", at);
  }
  return {};  // not a draft-07 format ("uuid" among them): ignored
}

Result<std::vector<std::shared_ptr<const Node>>> Compiler::compile_list(const std::string& key,
                                                                        const Json& value,
                                                                        const std::string& here) {
  if (!value.is_array() || value.empty()) {
    return make_error(ErrorKind::kInvalidData, "Schema keyword \"" + key + "\" at " + here +
                                                   " must be a non-empty array of schemas.");
  }
  std::vector<std::shared_ptr<const Node>> list;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto child = compile(value[i], here + "/" + std::to_string(i), false);
    if (!child) return std::move(child).error();
    list.push_back(std::move(*child));
  }
  return list;
}

Result<Dialect> dialect_of(const Json& schema) {
  auto it = schema.find("$schema");
  if (it == schema.end()) return Dialect::kDraft2020;
  if (it->is_string()) {
    const auto& id = it->get_ref<const std::string&>();
    for (std::string_view known : kDraft07Ids) {
      if (id == known) return Dialect::kDraft07;
    }
    for (std::string_view known : kDraft2020Ids) {
      if (id == known) return Dialect::kDraft2020;
    }
  }
  return make_error(ErrorKind::kInvalidData, "Unsupported schema dialect in \"$schema\".");
}

}  // namespace

// ---- Validation -------------------------------------------------------------------------------

bool Node::validate(const Json& value) const {
  if (reject_all) return false;
  if (types != 0 && !validate_type(value)) return false;
  if (enum_values) {
    bool found = false;
    for (const Json& candidate : *enum_values) {
      if (json_equal(candidate, value)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  if (const_value && !json_equal(*const_value, value)) return false;
  if (value.is_string() && !validate_string(value.get_ref<const std::string&>())) return false;
  if (value.is_number() && !validate_number(value)) return false;
  if (value.is_object() && !validate_object(value)) return false;
  if (value.is_array() && !validate_array(value)) return false;
  if (!any_of.empty()) {
    bool any = false;
    for (const auto& branch : any_of) {
      if (branch->validate(value)) {
        any = true;
        break;
      }
    }
    if (!any) return false;
  }
  if (!one_of.empty()) {
    int passing = 0;
    for (const auto& branch : one_of) {
      if (branch->validate(value) && ++passing > 1) return false;
    }
    if (passing != 1) return false;
  }
  return true;
}

bool Node::validate_type(const Json& value) const {
  switch (value.type()) {
    case Json::value_t::null: return types & kNull;
    case Json::value_t::boolean: return types & kBoolean;
    case Json::value_t::object: return types & kObject;
    case Json::value_t::array: return types & kArray;
    case Json::value_t::string: return types & kString;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return (types & kNumber) || ((types & kInteger) && is_integer_value(value));
    default: return false;
  }
}

bool Node::validate_string(const std::string& value) const {
  if ((min_length || max_length) && !length_within(value, min_length, max_length)) return false;
  if (pattern && !pattern->matches(value)) return false;
  if (format_uri && !is_uri(value)) return false;
  return true;
}

bool Node::validate_number(const Json& value) const {
  if (minimum && compare_numbers(value, *minimum) < 0) return false;
  if (maximum && compare_numbers(value, *maximum) > 0) return false;
  return true;
}

bool Node::validate_object(const Json& value) const {
  for (const std::string& name : required) {
    if (!value.contains(name)) return false;
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    const Node* property = nullptr;
    for (const auto& [name, schema] : properties) {
      if (name == it.key()) {
        property = schema.get();
        break;
      }
    }
    if (property == nullptr ? closed : !property->validate(it.value())) return false;
  }
  return true;
}

bool Node::validate_array(const Json& value) const {
  if (min_items && value.size() < *min_items) return false;
  if (max_items && value.size() > *max_items) return false;
  if (items) {
    for (const Json& item : value) {
      if (!items->validate(item)) return false;
    }
  }
  return true;
}

// ---- Public interface -------------------------------------------------------------------------

Result<SchemaValidator> SchemaValidator::compile(const Json& schema) {
  if (!schema.is_object()) return make_error(ErrorKind::kInvalidData, "Schema at / is not an object.");
  auto dialect = dialect_of(schema);
  if (!dialect) return std::move(dialect).error();
  auto root = Compiler(*dialect).compile(schema, "", true);
  if (!root) return std::move(root).error();
  return SchemaValidator(std::move(*root));
}

bool SchemaValidator::validate(const Json& instance) const { return root_->validate(instance); }

}  // namespace quorvane
