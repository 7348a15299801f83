#include "platform/system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace quorvane {
namespace {

// Bytes come back exactly (line ends and NUL included, across several reads); a missing file is
// the C library's error after "Cannot read <path>".
TEST(ReadFile, ReadsEveryByteOrSaysWhyNot) {
  auto dir = std::filesystem::temp_directory_path() /
             ("quorvane-read-file-" + std::to_string(current_process_id()));
  std::filesystem::create_directories(dir);
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(i % 7 == 0 ? '\0' : "\r\nab"[i % 4]);
  std::ofstream(dir / "bytes.bin", std::ios::binary) << bytes;

  auto read = read_file(dir / "bytes.bin");
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(*read, bytes);
  std::ofstream(dir / "empty").close();
  auto empty = read_file(dir / "empty");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");

  auto missing = read_file(dir / "absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::kOs);
  EXPECT_TRUE(
      missing.error().message.starts_with("Cannot read " + (dir / "absent").string() + ": "))
      << missing.error().message;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvane
