// Where the native host's local socket lives on POSIX systems, independent of the environment so
// that an agent's process and Chrome's host always meet:
//   1. /run/user/<uid> if it is a directory owned by the user with no group or other permissions;
//   2. otherwise /tmp/pellucid-link-<uid>, created with mode 0700 when missing and used only if it
//      is a real directory (not a symbolic link) owned by the user with mode 0700.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "wire/error.h"

namespace quorvane {

Result<std::filesystem::path> rendezvous_directory();
// The same with other places than /run/user and /tmp (for tests).
Result<std::filesystem::path> rendezvous_directory(const std::string& run_user_root,
                                                   const std::string& temporary_root);

// "pellucid-link-<channel>": the socket's file name; the lock file adds ".lock".
std::string pipe_file_name(std::string_view channel);

}  // namespace quorvane
