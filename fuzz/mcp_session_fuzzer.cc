// An agent's standard input as the MCP session reads it: any bytes, cut into lines, through the
// in-memory transport into the real session and tool server (with a scripted browser that passes
// the compatibility check and answers every command). The session must end once the input ends,
// write only JSON-RPC 2.0 objects, one line each, and answer no request id more often than it was asked.
//
// Input: bytes split at line feeds, as the stream transport's line splitter does (chunked feeding
// of the splitter is checked against feeding it whole); a line "\x01" stands for an oversized line.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mcp/fake_browser.h"
#include "mcp/json_rpc.h"
#include "mcp/line_splitter.h"
#include "mcp/mcp_session.h"
#include "mcp/memory_transport.h"
#include "mcp/tool_catalog.h"
#include "mcp/tool_server.h"

namespace quorvane {
namespace {

std::shared_ptr<const ToolCatalog> catalog() {
  static const std::shared_ptr<const ToolCatalog> loaded = [] {
    auto result = ToolCatalog::load();
    FUZZ_CHECK(result.ok());
    return std::move(result).value();
  }();
  return loaded;
}

std::vector<InboundLine> split(std::string_view bytes, std::size_t chunk) {
  LineSplitter splitter(4096);
  std::vector<InboundLine> lines;
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, chunk);
    bytes.remove_prefix(piece.size());
    splitter.feed(piece, lines);
  }
  splitter.finish(lines);
  return lines;
}

bool same(const std::vector<InboundLine>& a, const std::vector<InboundLine>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].text != b[i].text) return false;
  }
  return true;
}

}  // namespace
}  // namespace quorvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t chunk = fuzz::chunk_size(fuzz::take_byte(input));

  auto lines = split(input, input.size() + 1);
  FUZZ_CHECK(same(lines, split(input, chunk)));
  if (lines.size() > 1000) return 0;

  asio::io_context io;
  FakeBrowser browser;
  browser.answers.emplace("connection_info", FakeBrowser::compatible_reply(catalog()->tool_names()));
  ToolServer tools(catalog(), browser);
  MemoryTransport transport(io.get_executor());
  for (auto& line : lines) {
    if (line.kind == InboundLine::Kind::kTooLong || line.text == "\x01") {
      transport.push_too_long();
    } else if (line.kind == InboundLine::Kind::kLine) {
      transport.push_line(line.text);
    }
  }
  transport.push_end();

  McpSession session(transport, tools);
  std::optional<Status> outcome;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { outcome = co_await session.run(); }, asio::detached);
  io.run_for(std::chrono::seconds(10));
  FUZZ_CHECK(outcome.has_value());  // the session ends when its input ends
  FUZZ_CHECK(transport.closed());

  // How many requests named each id: an id may be answered at most that many times.
  std::map<std::string, int> asked;
  for (const auto& line : lines) {
    auto request = parse_json(line.text);
    if (request.ok() && request->is_object() && request->contains("id")) {
      ++asked[json_rpc::id_key((*request)["id"])];
    }
  }
  std::map<std::string, int> answered;
  for (const auto& written : transport.written()) {
    FUZZ_CHECK(written.find('\n') == std::string::npos);
    auto reply = parse_json(written);
    FUZZ_CHECK(reply.ok() && reply->is_object());
    FUZZ_CHECK(reply->value("jsonrpc", "") == "2.0");
    FUZZ_CHECK(reply->contains("result") != reply->contains("error"));
    const Json& id = (*reply)["id"];
    if (!id.is_null()) {
      std::string key = json_rpc::id_key(id);
      FUZZ_CHECK(++answered[key] <= asked[key]);
    }
  }
  return 0;
}
