// Connector messages: the one-line JSON exchanges on the local pipe between an agent's `mcp`
// process and the native host. One line of compact JSON plus a line feed, at most 262144 bytes in
// all, in both directions; one request and at most one response per connection.
#pragma once

#include <string>
#include <string_view>

#include "wire/error.h"
#include "wire/json_text.h"
#include "wire/uuid.h"

namespace quorvane {

// What an agent sends. Written in this field order; read with any member order.
struct IncomingRequest {
  std::string secret;
  std::string version;  // missing reads as empty
  Uuid agent_id;
  std::string client;  // missing reads as empty
  std::string command;
  Json args;
};

inline constexpr std::string_view kIncompleteMessage =
    "Incomplete or oversized connector message.";
inline constexpr std::string_view kIncompleteResponse = "Chrome returned an incomplete response.";

// The complete line (JSON text plus line feed). Fails with "Connector message is too large." when
// the text exceeds 262144 bytes and "Connector response is too large." when it is exactly that
// long (the line feed would not fit).
Result<std::string> encode_connector_message(const Json& value);
Result<std::string> encode_connector_message(const IncomingRequest& request);

// Decodes one received line (its line feed counts as whitespace) into an IncomingRequest.
// Unknown members are ignored; `agentId` is accepted in any standard UUID text form.
Result<IncomingRequest> decode_incoming_request(std::string_view line);

// The agent side's reading of a response: a string "error" fails with that text (kind kOther);
// else a "result" member is the value; else "Chrome returned an incomplete response.".
Result<Json> interpret_connector_response(Json response);

// Collects one line from a byte stream read in pieces, counting toward the limit. Feed it what each
// read returned; it says when the line is complete. Bytes after the first line feed are ignored.
class LineCollector {
 public:
  enum class State { kNeedMore, kComplete, kOversized };

  State feed(std::string_view bytes);
  // The line, line feed included; valid once feed() returned kComplete.
  const std::string& line() const { return line_; }
  // The error for an input that ended now (or went over the limit).
  static Error incomplete_error();

 private:
  std::string line_;
  State state_ = State::kNeedMore;
};

}  // namespace quorvane
