#include "mcp/line_splitter.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Renders events as text: a line as itself, a too-long event as "<too long>".
std::vector<std::string> split(std::vector<std::string_view> pieces, std::size_t max_line,
                               bool finish) {
  LineSplitter splitter(max_line);
  std::vector<InboundLine> events;
  for (auto piece : pieces) splitter.feed(piece, events);
  if (finish) splitter.finish(events);
  std::vector<std::string> rendered;
  for (auto& e : events)
    rendered.push_back(e.kind == InboundLine::Kind::kTooLong ? "<too long>" : e.text);
  return rendered;
}

using Lines = std::vector<std::string>;

TEST(LineSplitter, Table) {
  EXPECT_EQ(split({"a\nb\n"}, 10, false), (Lines{"a", "b"}));
  EXPECT_EQ(split({"ab", "c\n", "d"}, 10, false), (Lines{"abc"}));
  EXPECT_EQ(split({"ab", "c\n", "d"}, 10, true), (Lines{"abc", "d"}));
  EXPECT_EQ(split({"a\r\n\n\r\nb\r\n"}, 10, false), (Lines{"a", "b"}));
  EXPECT_EQ(split({"0123456789\n"}, 10, false), (Lines{"0123456789"}));
  EXPECT_EQ(split({"0123456789X\nok\n"}, 10, false), (Lines{"<too long>", "ok"}));
  // Over the bound across pieces: reported once, the rest of that line is dropped.
  EXPECT_EQ(split({"01234", "56789", "XYZ", "more", "\nok\n"}, 10, false),
            (Lines{"<too long>", "ok"}));
  EXPECT_EQ(split({"0123456789XY"}, 10, true), (Lines{"<too long>"}));
  EXPECT_EQ(split({"\n\n"}, 10, true), (Lines{}));
}

}  // namespace
}  // namespace quorvane
