#include "mcp/json_rpc.h"

namespace quorvane::json_rpc {
namespace {

bool usable_id(const Json& id) { return id.is_string() || id.is_number_integer(); }

Classified refuse(Json id, int code, std::string_view message) {
  return Classified{std::nullopt, Refusal{std::move(id), code, std::string(message), nullptr}};
}

}  // namespace

Classified classify_line(std::string_view line) {
  auto parsed = parse_json(line);
  if (!parsed.ok()) return refuse(nullptr, kParseError, kParseErrorMessage);
  Json& value = *parsed;
  if (value.is_array()) return refuse(nullptr, kInvalidRequest, kBatchMessage);
  if (!value.is_object()) return refuse(nullptr, kInvalidRequest, kInvalidRequestMessage);

  auto id_it = value.find("id");
  const bool has_id = id_it != value.end();
  Json id = has_id && usable_id(*id_it) ? *id_it : Json(nullptr);
  if (has_id && !usable_id(*id_it)) return refuse(nullptr, kInvalidRequest, kInvalidRequestMessage);

  auto version = value.find("jsonrpc");
  if (version == value.end() || *version != "2.0") {
    return refuse(id, kInvalidRequest, kInvalidRequestMessage);
  }

  auto method = value.find("method");
  if (method == value.end()) {
    // A response to a request of ours. The server sends none, so these are read and dropped.
    if (has_id && (value.contains("result") || value.contains("error"))) {
      return Classified{Message{Message::Kind::kResponse, id, {}, nullptr}, std::nullopt};
    }
    return refuse(id, kInvalidRequest, kInvalidRequestMessage);
  }
  if (!method->is_string()) return refuse(id, kInvalidRequest, kInvalidRequestMessage);

  Json params = nullptr;
  if (auto p = value.find("params"); p != value.end()) {
    if (!p->is_object()) {
      if (!has_id) return Classified{};  // a broken notification is dropped without a word
      return refuse(id, kInvalidParams, "Invalid params: expected an object.");
    }
    params = std::move(*p);
  }
  Message message{has_id ? Message::Kind::kRequest : Message::Kind::kNotification, id,
                  method->get<std::string>(), std::move(params)};
  return Classified{std::move(message), std::nullopt};
}

std::string result_line(const Json& id, const Json& result) {
  std::string line = "{\"id\":";
  append_json_text(line, id);
  line += ",\"jsonrpc\":\"2.0\",\"result\":";
  append_json_text(line, result);
  line += '}';
  return line;
}

std::string result_line_from_text(const Json& id, std::string_view result_text) {
  std::string line = "{\"id\":";
  append_json_text(line, id);
  line += ",\"jsonrpc\":\"2.0\",\"result\":";
  line.reserve(line.size() + result_text.size() + 1);
  line += result_text;
  line += '}';
  return line;
}

std::string error_line(const Json& id, int code, std::string_view message, const Json& data) {
  Json error = {{"code", code}, {"message", std::string(message)}};
  if (!data.is_null()) error["data"] = data;
  std::string line = "{\"error\":";
  append_json_text(line, error);
  line += ",\"id\":";
  append_json_text(line, id);
  line += ",\"jsonrpc\":\"2.0\"}";
  return line;
}

std::string id_key(const Json& id) { return to_json_text(id); }

}  // namespace quorvane::json_rpc
