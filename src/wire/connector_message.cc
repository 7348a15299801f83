#include "wire/connector_message.h"

#include "wire/limits.h"

namespace quorvane {
namespace {

constexpr std::string_view kRecord = "Connector request";

Result<std::string> finish_line(std::string text) {
  if (text.size() > kMessageLimit) {
    return make_error(ErrorKind::kInvalidData, std::string(kMessageTooLarge));
  }
  if (text.size() == kMessageLimit) {
    return make_error(ErrorKind::kInvalidData, std::string(kResponseTooLarge));
  }
  text.push_back('\n');
  return text;
}

// Reads an optional string member into `out`; a present member of another type is an error.
Status read_string(const Json& object, std::string_view name, bool required, std::string& out) {
  auto it = object.find(name);
  if (it == object.end()) {
    if (required) return missing_member(kRecord, name);
    return {};
  }
  if (!it->is_string()) return wrong_member_type(kRecord, name, "a string");
  out = it->get<std::string>();
  return {};
}

}  // namespace

Result<std::string> encode_connector_message(const Json& value) {
  std::string text;
  text.reserve(128);
  append_json_text(text, value);
  return finish_line(std::move(text));
}

Result<std::string> encode_connector_message(const IncomingRequest& request) {
  std::string text;
  text.reserve(128 + request.secret.size());
  text += "{\"secret\":";
  append_json_string(text, request.secret);
  text += ",\"version\":";
  append_json_string(text, request.version);
  text += ",\"agentId\":";
  append_json_string(text, request.agent_id.to_string());
  text += ",\"client\":";
  append_json_string(text, request.client);
  text += ",\"command\":";
  append_json_string(text, request.command);
  text += ",\"args\":";
  append_json_text(text, request.args);
  text += '}';
  return finish_line(std::move(text));
}

Result<IncomingRequest> decode_incoming_request(std::string_view line) {
  auto parsed = parse_json(line);
  if (!parsed.ok()) return std::move(parsed).error();
  Json& value = *parsed;
  if (!value.is_object()) {
    return make_error(ErrorKind::kInvalidData, "Connector request: expected a JSON object.");
  }
  IncomingRequest request;
  std::string agent_id;
  for (auto s : {read_string(value, "secret", true, request.secret),
                 read_string(value, "version", false, request.version),
                 read_string(value, "agentId", true, agent_id),
                 read_string(value, "client", false, request.client),
                 read_string(value, "command", true, request.command)}) {
    if (!s.ok()) return std::move(s).error();
  }
  auto id = Uuid::parse(agent_id);
  if (!id) return wrong_member_type(kRecord, "agentId", "a UUID");
  request.agent_id = *id;
  auto args = value.find("args");
  if (args == value.end()) return missing_member(kRecord, "args");
  request.args = std::move(*args);
  return request;
}

Result<Json> interpret_connector_response(Json response) {
  if (response.is_object()) {
    auto error = response.find("error");
    if (error != response.end() && error->is_string()) {
      return make_error(ErrorKind::kOther, std::move(error->get_ref<std::string&>()));
    }
    auto result = response.find("result");
    if (result != response.end()) return std::move(*result);
  }
  return make_error(ErrorKind::kOther, std::string(kIncompleteResponse));
}

LineCollector::State LineCollector::feed(std::string_view bytes) {
  if (state_ != State::kNeedMore) return state_;
  auto newline = bytes.find('\n');
  std::size_t take = newline == std::string_view::npos ? bytes.size() : newline + 1;
  // Never hold more than one byte beyond the limit, whatever the other side sends.
  std::size_t room = kMessageLimit + 1 - line_.size();
  line_.append(bytes.substr(0, std::min(take, room)));
  if (line_.size() > kMessageLimit) {
    state_ = State::kOversized;
  } else if (newline != std::string_view::npos) {
    state_ = State::kComplete;
  }
  return state_;
}

Error LineCollector::incomplete_error() {
  return make_error(ErrorKind::kInvalidData, std::string(kIncompleteMessage));
}

}  // namespace quorvane
