// Each source folder uses only the folders below it: wire and platform at the bottom (they share
// the error type and the system's error text), then popups and mcp, then browser, then main, the
// composition root. Tests may reach wherever their fixtures are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace quorvane {
namespace {

const std::map<std::string, int> kLevel = {{"wire", 0},  {"platform", 0}, {"popups", 1},
                                           {"mcp", 1},   {"browser", 2},  {"main", 3}};

bool may_include(const std::string& from, const std::string& to) {
  if (from == to) return true;
  int a = kLevel.at(from), b = kLevel.at(to);
  return b < a || (a == 0 && b == 0);
}

TEST(Layering, EachFolderUsesOnlyTheFoldersBelowIt) {
  const std::filesystem::path src = std::filesystem::path(QUORVANE_SOURCE_DIR) / "src";
  const std::regex include(R"re(^\s*#\s*include\s+"(\w+)/)re");
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const auto& path = entry.path();
    const std::string name = path.filename().string();
    if (!entry.is_regular_file() || name.find("_test") != std::string::npos) continue;
    if (path.extension() != ".h" && path.extension() != ".cc") continue;
    const std::string folder = path.parent_path().filename().string();
    if (!kLevel.contains(folder)) continue;
    ++files;
    std::ifstream in(path);
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
      if (!std::regex_search(line, match, include) || !kLevel.contains(match[1].str())) continue;
      EXPECT_TRUE(may_include(folder, match[1].str())) << folder << "/" << name << ": " << line;
    }
  }
  EXPECT_GT(files, 50);
}

}  // namespace
}  // namespace quorvane
