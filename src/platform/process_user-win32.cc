#include "platform/process_user-win32.h"

#include <sddl.h>

#include <cstring>

#include "platform/os_error.h"
#include "platform/wide_text.h"

namespace quorvane {
namespace {

// Closes a kernel handle when it leaves scope.
struct OwnedHandle {
  HANDLE handle = nullptr;
  ~OwnedHandle() {
    if (handle) ::CloseHandle(handle);
  }
};

Result<UserSid> token_user(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return os_error(static_cast<int>(::GetLastError()));
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    return os_error(static_cast<int>(::GetLastError()));
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!::IsValidSid(sid)) return os_error(ERROR_INVALID_SID);
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return UserSid(bytes, bytes + ::GetLengthSid(sid));
}

}  // namespace

Result<UserSid> current_user_sid() {
  OwnedHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token.handle)) {
    return os_error(static_cast<int>(::GetLastError()));
  }
  return token_user(token.handle);
}

Result<UserSid> process_user_sid(DWORD pid) {
  OwnedHandle process{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
  if (!process.handle) return os_error(static_cast<int>(::GetLastError()));
  OwnedHandle token;
  if (!::OpenProcessToken(process.handle, TOKEN_QUERY, &token.handle)) {
    return os_error(static_cast<int>(::GetLastError()));
  }
  return token_user(token.handle);
}

bool same_sid(const UserSid& a, const UserSid& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<SecurityDescriptor> user_only_descriptor(const UserSid& user) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(const_cast<unsigned char*>(user.data()), &text)) {
    return os_error(static_cast<int>(::GetLastError()));
  }
  // D:P - a protected DACL (nothing inherited); one ACE: allow all file access to the user.
  std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(text) + L")";
  ::LocalFree(text);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return os_error(static_cast<int>(::GetLastError()));
  }
  return SecurityDescriptor(descriptor);
}

}  // namespace quorvane
