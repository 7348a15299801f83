#include "wire/json_text.h"

#include <string>
#include <vector>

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

}  // namespace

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

void append_json_text(std::string& out, const Json& value) {
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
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
