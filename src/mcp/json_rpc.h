// JSON-RPC 2.0 as the MCP session speaks it: every error code the server sends, the one place that
// builds reply lines, and the classification of one received line.
//
// Pure functions, no I/O; the session (mcp_session.h) is the only caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wire/json_text.h"

namespace quorvane::json_rpc {

// Every JSON-RPC error code this server sends.
inline constexpr int kParseError = -32700;      // the line is not JSON
inline constexpr int kInvalidRequest = -32600;  // not a request object, batches, oversized lines
inline constexpr int kMethodNotFound = -32601;  // message: the method name
inline constexpr int kInvalidParams = -32602;   // params of the wrong shape for the method
inline constexpr int kInternalError = -32603;   // a handler failed unexpectedly
// A stateless request names a protocol version the server does not serve; data: supported, requested.
inline constexpr int kUnsupportedProtocolVersion = -32022;

inline constexpr std::string_view kParseErrorMessage = "Parse error: the line is not valid JSON.";
inline constexpr std::string_view kInvalidRequestMessage = "Invalid request.";
inline constexpr std::string_view kBatchMessage = "Batch requests are not supported.";
inline constexpr std::string_view kTooLargeMessage = "The message is too large.";
inline constexpr std::string_view kNotInitializedMessage = "The server is not initialized.";
inline constexpr std::string_view kAlreadyInitializedMessage = "The server is already initialized.";

// One received message, after the envelope checks.
struct Message {
  enum class Kind { kRequest, kNotification, kResponse };
  Kind kind = Kind::kRequest;
  Json id;  // string or integer for requests and responses; null for notifications
  std::string method;
  Json params;  // an object, or null when the message has none
};

// Why a line could not become a Message: the error reply to send (id is null unless the line held a
// usable request id).
struct Refusal {
  Json id;
  int code = kInvalidRequest;
  std::string message;
  Json data;  // the error's `data` member; null when it has none
};

// Classifies one line (without its line feed). At most one of the two is set; neither means the
// line is dropped without a reply (a notification whose params are not an object).
struct Classified {
  std::optional<Message> message;
  std::optional<Refusal> refusal;
};
Classified classify_line(std::string_view line);

// The compact reply lines, without line feed.
std::string result_line(const Json& id, const Json& result);
// The same with the result given as its compact JSON text.
std::string result_line_from_text(const Json& id, std::string_view result_text);
std::string error_line(const Json& id, int code, std::string_view message,
                       const Json& data = nullptr);

// A key that tells request ids apart exactly (1 and "1" differ): their compact JSON text.
std::string id_key(const Json& id);

}  // namespace quorvane::json_rpc
