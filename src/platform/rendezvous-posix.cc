#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"
#include "platform/rendezvous.h"

namespace quorvane {
namespace {

bool private_directory(const std::string& path, uid_t uid, bool exact_mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid) return false;
  if (exact_mode) return (st.st_mode & 07777) == 0700;
  return (st.st_mode & 077) == 0;
}

}  // namespace

std::string pipe_file_name(std::string_view channel) {
  return "pellucid-link-" + std::string(channel);
}

Result<std::filesystem::path> rendezvous_directory() {
  return rendezvous_directory("/run/user", "/tmp");
}

Result<std::filesystem::path> rendezvous_directory(const std::string& run_user_root,
                                                   const std::string& temporary_root) {
  const uid_t uid = ::getuid();
  const std::string run_user = run_user_root + "/" + std::to_string(uid);
  if (private_directory(run_user, uid, false)) return std::filesystem::path(run_user);

  // Every connection of an agent looks the directory up: it is checked before it is created, since
  // it is there on every look-up but the first.
  const std::string fallback = temporary_root + "/pellucid-link-" + std::to_string(uid);
  if (private_directory(fallback, uid, true)) return std::filesystem::path(fallback);
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
    return os_error(errno, "Cannot create the connector's socket directory " + fallback);
  }
  if (!private_directory(fallback, uid, true)) {
    return make_error(ErrorKind::kOther,
                      "The connector's socket directory " + fallback +
                          " is unsafe: it must be a directory owned by you with mode 0700.");
  }
  return std::filesystem::path(fallback);
}

}  // namespace quorvane
