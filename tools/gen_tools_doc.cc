// Writes the tool reference rendered from the embedded tool catalog and the tool notes to a file:
//   gen_tools_doc src/mcp/tool_docs.json docs/tools.md
// Run through `cmake --build build --target tools-doc`.
#include <fstream>
#include <iostream>
#include <sstream>

#include "mcp/tool_catalog.h"
#include "mcp/tools_doc.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gen_tools_doc NOTES.json OUTPUT.md\n";
    return 2;
  }
  std::ifstream notes_file(argv[1], std::ios::binary);
  std::stringstream notes_text;
  notes_text << notes_file.rdbuf();
  if (!notes_file) {
    std::cerr << "gen_tools_doc: cannot read " << argv[1] << "\n";
    return 1;
  }
  auto catalog = quorvane::parse_json(quorvane::kToolCatalogText);
  auto notes = quorvane::parse_json(notes_text.str());
  for (const auto* parsed : {&catalog, &notes}) {
    if (!parsed->ok()) {
      std::cerr << "gen_tools_doc: " << parsed->error().message << "\n";
      return 1;
    }
  }
  auto markdown = quorvane::render_tools_markdown(*catalog, *notes);
  if (!markdown) {
    std::cerr << "gen_tools_doc: " << markdown.error().message << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << *markdown;
  out.close();
  if (!out) {
    std::cerr << "gen_tools_doc: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
