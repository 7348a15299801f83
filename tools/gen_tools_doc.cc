// Writes the tool reference rendered from the embedded tool catalog to the file named by the only
// argument (docs/tools.md). Run through `cmake --build build --target tools-doc`.
#include <fstream>
#include <iostream>

#include "mcp/tool_catalog.h"
#include "mcp/tools_doc.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: gen_tools_doc OUTPUT.md\n";
    return 2;
  }
  auto catalog = quorvane::parse_json(quorvane::kToolCatalogText);
  if (!catalog.ok()) {
    std::cerr << "gen_tools_doc: " << catalog.error().message << "\n";
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << quorvane::render_tools_markdown(*catalog);
  out.close();
  if (!out) {
    std::cerr << "gen_tools_doc: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
