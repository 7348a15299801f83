// Renders the tool reference (docs/tools.md) from the tool catalog, so the documentation is never
// written by hand and cannot drift from what the server lists.
//
// Called by the tools-doc generator program and by the test that fails when docs/tools.md is stale.
// Pure function of its input; no I/O.
#pragma once

#include <string>

#include "wire/json_text.h"

namespace quorvane {

// `catalog_array` is the parsed catalog text (or the listed tools): an array of tool objects with
// name, description, inputSchema and optional annotations. Returns Markdown: a table of contents,
// then per tool its description, hints, schema dialect and parameter tables (nested objects,
// array items and step variants get their own tables).
std::string render_tools_markdown(const Json& catalog_array);

}  // namespace quorvane
