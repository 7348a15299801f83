// Renders the tool reference (docs/tools.md) from the tool catalog and the tool notes, so the
// documentation is never written by hand and cannot drift from what the server lists.
//
// The catalog (src/mcp/tool_catalog.json) holds what agents see: names, descriptions, schemas and
// hints; it is the only source of those. The notes (src/mcp/tool_docs.json) hold what only people
// read and the catalog does not say: what each tool returns, how the extension supports it, and a
// description for each parameter that the catalog leaves undescribed. Each text lives in one of
// the two, never both: rendering fails when a parameter is described twice or not at all, or when
// a note matches nothing in the catalog.
//
// Called by the tools-doc generator program and by the test that fails when docs/tools.md is stale.
// Pure function of its input; no I/O.
#pragma once

#include <string>

#include "wire/error.h"
#include "wire/json_text.h"

namespace quorvane {

// `catalog_array` is the parsed catalog text (or the listed tools): an array of tool objects with
// name, description, inputSchema and optional annotations. `notes` is the parsed notes object:
//   {"parameters": {PATH: TEXT, ...},                 descriptions shared by every tool
//    "tools": {NAME: {"returns": TEXT, "extension": TEXT, "implemented": BOOL,
//                      "parameters": {PATH: TEXT, ...}}}}
// A PATH names a property by its members from the top of the arguments, with "[]" for array
// items ("extensions[].name", "steps[].locator.css"); a PATH also matches any property whose path
// ends with it ("locator.frame" matches "steps[].locator.frame"). The tool's own PATHs win over
// shared ones, and longer matches over shorter ones.
// Returns Markdown: a table of contents, then per tool its description, what it returns, its
// extension support, hints, schema dialect and parameter tables (nested objects, array items and
// step variants get their own tables); or an error listing every problem with the notes.
Result<std::string> render_tools_markdown(const Json& catalog_array, const Json& notes);

}  // namespace quorvane
