// Where the two modes meet: a private directory, created when missing, and refused when anyone
// could have prepared it.
#include "platform/rendezvous.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quorvane {
namespace {

namespace fs = std::filesystem;

class Roots {
 public:
  Roots() {
    char pattern[] = "/tmp/quorvane-rendezvous-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    base_ = pattern;
    fs::create_directory(run_user());
    fs::create_directory(temporary());
  }
  ~Roots() { fs::remove_all(base_); }
  std::string run_user() const { return base_ + "/run"; }
  std::string temporary() const { return base_ + "/tmp"; }
  std::string fallback() const {
    return temporary() + "/pellucid-link-" + std::to_string(::getuid());
  }
  std::string private_run_user() const { return run_user() + "/" + std::to_string(::getuid()); }

 private:
  std::string base_;
};

std::string unsafe_message(const std::string& path) {
  return "The connector's socket directory " + path +
         " is unsafe: it must be a directory owned by you with mode 0700.";
}

TEST(Rendezvous, APrivateDirectoryIsUsedOrCreatedAndAnyOtherRefused) {
  Roots roots;
  // Missing: created with mode 0700, then found again as it is.
  for (int call = 0; call < 2; ++call) {
    auto dir = rendezvous_directory(roots.run_user(), roots.temporary());
    ASSERT_TRUE(dir.ok()) << dir.error().message;
    EXPECT_EQ(dir->string(), roots.fallback());
    struct stat st {};
    ASSERT_EQ(::lstat(roots.fallback().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  // Open to others: refused, and left as it is.
  ASSERT_EQ(::chmod(roots.fallback().c_str(), 0755), 0);
  auto open = rendezvous_directory(roots.run_user(), roots.temporary());
  ASSERT_FALSE(open.ok());
  EXPECT_EQ(open.error().message, unsafe_message(roots.fallback()));

  // A symbolic link to a private directory, or a file: refused.
  fs::remove(roots.fallback());
  fs::create_directory(roots.temporary() + "/elsewhere");
  ::chmod((roots.temporary() + "/elsewhere").c_str(), 0700);
  fs::create_directory_symlink(roots.temporary() + "/elsewhere", roots.fallback());
  auto linked = rendezvous_directory(roots.run_user(), roots.temporary());
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().message, unsafe_message(roots.fallback()));

  // A private per-user runtime directory comes first; one open to others does not count.
  fs::create_directory(roots.private_run_user());
  ASSERT_EQ(::chmod(roots.private_run_user().c_str(), 0750), 0);
  EXPECT_FALSE(rendezvous_directory(roots.run_user(), roots.temporary()).ok());
  ASSERT_EQ(::chmod(roots.private_run_user().c_str(), 0700), 0);
  auto runtime = rendezvous_directory(roots.run_user(), roots.temporary());
  ASSERT_TRUE(runtime.ok());
  EXPECT_EQ(runtime->string(), roots.private_run_user());
}

}  // namespace
}  // namespace quorvane
