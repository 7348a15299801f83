#include "wire/connector_message.h"

#include <gtest/gtest.h>

#include "wire/limits.h"

namespace quorvane {
namespace {

constexpr const char* kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kAgent = "0f8fad5b-d9cb-469f-a165-70867728950e";

IncomingRequest sample_request(Json args) {
  return IncomingRequest{kSecret, "1.0.4", *Uuid::parse(kAgent), "claude", "click", std::move(args)};
}

TEST(ConnectorMessage, EncodesRequestInFieldOrder) {
  auto line = encode_connector_message(sample_request(Json{{"tabId", 3}, {"spaceId", "s"}}));
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(*line, std::string("{\"secret\":\"") + kSecret +
                       "\",\"version\":\"1.0.4\",\"agentId\":\"" + kAgent +
                       "\",\"client\":\"claude\",\"command\":\"click\",\"args\":{\"spaceId\":\"s\","
                       "\"tabId\":3}}\n");
}

TEST(ConnectorMessage, EnforcesTheLimitAroundTheLineFeed) {
  // The fixed part of the request is everything but the padding string's characters.
  auto base = encode_connector_message(sample_request(Json("")));
  ASSERT_TRUE(base.ok());
  std::size_t fixed = base->size() - 1;  // JSON text without the line feed
  auto with_text_size = [&](std::size_t size) {
    return encode_connector_message(sample_request(Json(std::string(size - fixed, 'x'))));
  };
  auto below = with_text_size(kMessageLimit - 1);
  ASSERT_TRUE(below.ok());
  EXPECT_EQ(below->size(), kMessageLimit);
  auto exact = with_text_size(kMessageLimit);
  ASSERT_FALSE(exact.ok());
  EXPECT_EQ(exact.error().message, "Connector response is too large.");
  auto above = with_text_size(kMessageLimit + 1);
  ASSERT_FALSE(above.ok());
  EXPECT_EQ(above.error().message, "Connector message is too large.");
}

TEST(ConnectorMessage, DecodesRequests) {
  struct Case {
    std::string line;
    bool ok;
  };
  std::string head = std::string("{\"secret\":\"") + kSecret + "\",\"command\":\"click\",";
  const Case cases[] = {
      {head + "\"agentId\":\"" + kAgent + "\",\"args\":{}}\n", true},
      {head + "\"agentId\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"args\":null}\n", true},
      {head + "\"agentId\":\"{" + kAgent + "}\",\"args\":1,\"extra\":[]}\n", true},
      {head + "\"agentId\":\"0f8fad5b-d9cb-469f-a165-70867728950\",\"args\":{}}\n", false},
      {head + "\"agentId\":\"" + kAgent + "\"}\n", false},
      {head + "\"agentId\":\"" + kAgent + "\",\"args\":{},\"version\":4}\n", false},
      {head + "\"agentId\":\"" + kAgent + "\",\"args\":{},\"command\":\"x\"}\n", false},
      {head + "\"AgentId\":\"" + kAgent + "\",\"args\":{}}\n", false},
      {"[1]\n", false},
  };
  for (const Case& c : cases) {
    auto r = decode_incoming_request(c.line);
    EXPECT_EQ(r.ok(), c.ok) << c.line;
  }
  auto r = decode_incoming_request(cases[0].line);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->version, "");
  EXPECT_EQ(r->client, "");
  EXPECT_EQ(r->agent_id.to_string(), kAgent);
}

TEST(ConnectorMessage, InterpretsResponses) {
  struct Case {
    const char* response;
    bool ok;
    const char* text;  // the result's JSON text, or the error message
  };
  const Case cases[] = {
      {R"({"result":null})", true, "null"},
      {R"({"result":{"a":1},"id":"x","type":"t"})", true, R"({"a":1})"},
      {R"({"error":"Boom.","result":1})", false, "Boom."},
      {R"({"error":42,"result":"ok"})", true, R"("ok")"},
      {R"({"error":42})", false, "Chrome returned an incomplete response."},
      {R"([1,2])", false, "Chrome returned an incomplete response."},
      {R"("result")", false, "Chrome returned an incomplete response."},
  };
  for (const Case& c : cases) {
    auto r = interpret_connector_response(*parse_json(c.response));
    ASSERT_EQ(r.ok(), c.ok) << c.response;
    EXPECT_EQ(r.ok() ? to_json_text(*r) : r.error().message, c.text);
  }
}

TEST(LineCollector, CompletesCapsAndIgnoresTrailingBytes) {
  LineCollector split;
  EXPECT_EQ(split.feed("{\"a\""), LineCollector::State::kNeedMore);
  EXPECT_EQ(split.feed(":1}\n{\"b\":2}\n"), LineCollector::State::kComplete);
  EXPECT_EQ(split.line(), "{\"a\":1}\n");

  LineCollector exact;
  std::string line = std::string(kMessageLimit - 1, ' ') + "\n";
  EXPECT_EQ(exact.feed(line), LineCollector::State::kComplete);

  LineCollector over;
  EXPECT_EQ(over.feed(std::string(kMessageLimit, ' ')), LineCollector::State::kNeedMore);
  EXPECT_EQ(over.feed(" \n"), LineCollector::State::kOversized);
  EXPECT_EQ(LineCollector::incomplete_error().message, "Incomplete or oversized connector message.");
}

}  // namespace
}  // namespace quorvane
