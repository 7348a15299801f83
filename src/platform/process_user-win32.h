// Windows only: which user a process runs as, and a security descriptor that admits one user
// alone. The native host admits agents of its own user only; an agent writes its request only to
// a host of its own user. On a shared or terminal-server machine pipe names are visible to every
// user, so the name alone proves nothing.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "wire/error.h"

namespace quorvane {

// A security identifier, as its bytes.
using UserSid = std::vector<unsigned char>;

// The user of this process's token.
Result<UserSid> current_user_sid();

// The user of the process `pid`'s token.
Result<UserSid> process_user_sid(DWORD pid);

bool same_sid(const UserSid& a, const UserSid& b);

// A security descriptor whose protected DACL grants `user` full access and nobody else any.
struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;
Result<SecurityDescriptor> user_only_descriptor(const UserSid& user);

}  // namespace quorvane
