// Cuts a byte stream into lines for the MCP transport, holding at most one bounded line at a time.
// Empty lines (and lines holding only a carriage return) are skipped. Pure; one owner.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mcp/transport.h"

namespace quorvane {

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line = kMaxInboundLine) : max_line_(max_line) {}

  // Appends to `out` every line (or too-long event) that `bytes` completes.
  void feed(std::string_view bytes, std::vector<InboundLine>& out);
  // At the end of input: a last line without a line feed is still a line.
  void finish(std::vector<InboundLine>& out);

 private:
  void emit(std::vector<InboundLine>& out);

  std::size_t max_line_;
  std::string pending_;
  bool discarding_ = false;  // inside a line that went over the bound
};

}  // namespace quorvane
