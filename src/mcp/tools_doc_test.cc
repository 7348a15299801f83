#include "mcp/tools_doc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "mcp/tool_catalog.h"

namespace quorvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(ToolsDocTest, CommittedReferenceMatchesTheCatalog) {
  const std::string path = std::string(QUORVANE_SOURCE_DIR) + "/docs/tools.md";
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "cannot read " << path
                    << "; generate it with: cmake --build build --target tools-doc";
  std::stringstream committed;
  committed << file.rdbuf();
  auto catalog = parse_json(kToolCatalogText);
  ASSERT_TRUE(catalog.ok());
  // Compared as a boolean so a mismatch does not print two 800-line documents.
  EXPECT_TRUE(committed.str() == render_tools_markdown(*catalog))
      << "docs/tools.md is stale: regenerate it with `cmake --build build --target tools-doc` "
         "and commit the result.";
}

TEST(ToolsDocTest, RendersParametersHintsAndNestedMembers) {
  auto catalog = parse_json(R"([
    {"name":"pick","description":"Pick a thing.","annotations":{"readOnlyHint":true,"openWorldHint":false},
     "execution":{"taskSupport":"forbidden"},
     "inputSchema":{"$schema":"http://json-schema.org/draft-07/schema#","type":"object",
       "properties":{"id":{"type":"string","pattern":"^(a|b)$","description":"Which one."},
                     "from":{"type":"object","properties":{"css":{"type":"string","minLength":1}},
                             "additionalProperties":false},
                     "to":{"type":"object","properties":{"css":{"type":"string","minLength":1}},
                           "additionalProperties":false},
                     "url":{"type":"string","format":"uri"}},
       "required":["id"]}},
    {"name":"poke","description":"Poke.","inputSchema":{"type":"object","properties":{},
       "additionalProperties":false}}])");
  ASSERT_TRUE(catalog.ok());
  std::string doc = render_tools_markdown(*catalog);
  EXPECT_THAT(doc, HasSubstr("1. [pick](#pick)\n2. [poke](#poke)\n"));
  EXPECT_THAT(doc, HasSubstr("## pick\n\nPick a thing.\n\nHints: `readOnlyHint` true, `openWorldHint` false.\n"));
  EXPECT_THAT(doc, HasSubstr("| `id` | string | yes | pattern `^(a\\|b)$` | Which one. |\n"));
  EXPECT_THAT(doc, HasSubstr("| `from` | object | no | see `from` |  |\n"));
  EXPECT_THAT(doc, HasSubstr("| `to` | object | no | members as in `from` |  |\n"));
  EXPECT_THAT(doc, HasSubstr("| `url` | string | no | format uri |  |\n"));
  EXPECT_THAT(doc, HasSubstr("### `from`\n\n| Parameter |"));
  EXPECT_THAT(doc, Not(HasSubstr("### `to`")));
  EXPECT_THAT(doc, Not(HasSubstr("execution")));
  EXPECT_THAT(doc, HasSubstr("## poke\n\nPoke.\n\nHints: none.\n\n"
                             "Arguments are checked as JSON Schema 2020-12 (formats are not asserted).\n\n"
                             "No parameters.\n\nOther members are rejected.\n"));
}

}  // namespace
}  // namespace quorvane
