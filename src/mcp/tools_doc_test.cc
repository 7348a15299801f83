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

std::string read_source_file(const std::string& relative) {
  std::ifstream file(std::string(QUORVANE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ToolsDocTest, CommittedReferenceMatchesTheCatalogAndNotes) {
  const std::string committed = read_source_file("docs/tools.md");
  ASSERT_FALSE(committed.empty()) << "cannot read docs/tools.md; generate it with: cmake --build build "
                                     "--target tools-doc";
  auto catalog = parse_json(kToolCatalogText);
  auto notes = parse_json(read_source_file("src/mcp/tool_docs.json"));
  ASSERT_TRUE(catalog.ok());
  ASSERT_TRUE(notes.ok()) << notes.error().message;
  auto rendered = render_tools_markdown(*catalog, *notes);
  ASSERT_TRUE(rendered.ok()) << rendered.error().message;
  // Compared as a boolean so a mismatch does not print two long documents.
  EXPECT_TRUE(committed == *rendered)
      << "docs/tools.md is stale: regenerate it with `cmake --build build --target tools-doc` "
         "and commit the result.";
}

const char* const kCatalog = R"([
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
       "additionalProperties":false}}])";

const char* const kNotes = R"({
    "parameters": {"css": "A selector.", "url": "An address."},
    "tools": {
      "pick": {"returns": "The thing.", "extension": "Needs a hand.", "implemented": true,
               "parameters": {"from": "Where from.", "to": "Where to."}},
      "poke": {"returns": "Nothing.", "implemented": false}}})";

TEST(ToolsDocTest, RendersReturnsSupportParametersHintsAndNestedMembers) {
  auto catalog = parse_json(kCatalog);
  auto notes = parse_json(kNotes);
  ASSERT_TRUE(catalog.ok());
  ASSERT_TRUE(notes.ok());
  auto rendered = render_tools_markdown(*catalog, *notes);
  ASSERT_TRUE(rendered.ok()) << rendered.error().message;
  const std::string& doc = *rendered;
  EXPECT_THAT(doc, HasSubstr("1. [pick](#pick)\n2. [poke](#poke)\n"));
  EXPECT_THAT(doc, HasSubstr("## pick\n\nPick a thing.\n\n**Returns:** The thing.\n\n"
                             "**Extension support:** Needs a hand. The extension in `extension/` implements it.\n\n"
                             "Hints: `readOnlyHint` true, `openWorldHint` false.\n"));
  // The catalog's own description, the tool's notes and the shared notes by path suffix.
  EXPECT_THAT(doc, HasSubstr("| `id` | string | yes | pattern `^(a\\|b)$` | Which one. |\n"));
  EXPECT_THAT(doc, HasSubstr("| `from` | object | no | see `from` | Where from. |\n"));
  EXPECT_THAT(doc, HasSubstr("| `to` | object | no | members as in `from` | Where to. |\n"));
  EXPECT_THAT(doc, HasSubstr("| `url` | string | no | format uri | An address. |\n"));
  EXPECT_THAT(doc, HasSubstr("### `from`\n\n| Parameter |"));
  EXPECT_THAT(doc, HasSubstr("| `css` | string | no | at least 1 characters | A selector. |\n"));
  EXPECT_THAT(doc, Not(HasSubstr("### `to`")));
  EXPECT_THAT(doc, Not(HasSubstr("execution")));
  EXPECT_THAT(doc, HasSubstr("## poke\n\nPoke.\n\n**Returns:** Nothing.\n\n"
                             "**Extension support:** The extension in `extension/` does not implement it yet.\n\n"
                             "Hints: none.\n\n"
                             "Arguments are checked as JSON Schema 2020-12 (formats are not asserted).\n\n"
                             "No parameters.\n\nOther members are rejected.\n"));
}

// Every text lives in exactly one place; notes that do not fit the catalog fail the rendering.
TEST(ToolsDocTest, NotesThatDoNotFitTheCatalogAreRefused) {
  auto catalog = parse_json(kCatalog);
  ASSERT_TRUE(catalog.ok());
  struct Case {
    const char* notes;
    const char* problem;
  };
  const Case cases[] = {
      {R"({"parameters":{"css":"A selector."},"tools":{"pick":{"returns":"T.","implemented":true,
          "parameters":{"from":"F.","to":"T."}},"poke":{"returns":"N.","implemented":false}}})",
       "pick: url has no description."},
      {R"({"parameters":{"css":"A selector.","url":"U.","id":"Again."},"tools":{"pick":{"returns":"T.",
          "implemented":true,"parameters":{"from":"F.","to":"T."}},"poke":{"returns":"N.","implemented":false}}})",
       "pick: id is described in the catalog and in the notes."},
      {R"({"parameters":{"css":"A selector.","url":"U."},"tools":{"pick":{"returns":"T.","implemented":true,
          "parameters":{"from":"F.","to":"T.","gone":"Old."}},"poke":{"returns":"N.","implemented":false}}})",
       "pick: the note on gone matches no parameter."},
      {R"({"parameters":{"css":"A selector.","url":"U.","old":"O."},"tools":{"pick":{"returns":"T.",
          "implemented":true,"parameters":{"from":"F.","to":"T."}},"poke":{"returns":"N.","implemented":false}}})",
       "the shared note on old matches no parameter."},
      {R"({"parameters":{"css":"A selector.","url":"U."},"tools":{"pick":{"implemented":true,
          "parameters":{"from":"F.","to":"T."}},"poke":{"returns":"N."},"prod":{"returns":"P."}}})",
       "pick: no \"returns\" note."},
      {R"({"parameters":{"css":"A selector.","url":"U."},"tools":{"pick":{"returns":"T.","implemented":true,
          "parameters":{"from":"F.","to":"T."}},"poke":{"returns":"N."}}})",
       "poke: no boolean \"implemented\" note."},
      {R"({"parameters":{"css":"A selector.","url":"U."},"tools":{"pick":{"returns":"T.","implemented":true,
          "parameters":{"from":"F.","to":"T."}},"poke":{"returns":"N.","implemented":false},"prod":{}}})",
       "notes for prod, which is not in the catalog."},
  };
  for (const Case& c : cases) {
    auto notes = parse_json(c.notes);
    ASSERT_TRUE(notes.ok()) << c.problem;
    auto rendered = render_tools_markdown(*catalog, *notes);
    ASSERT_FALSE(rendered.ok()) << c.problem;
    EXPECT_THAT(rendered.error().message, HasSubstr(c.problem));
  }
}

}  // namespace
}  // namespace quorvane
