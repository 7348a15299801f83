#include <windows.h>

#include "platform/os_error.h"
#include "platform/pipe_connector.h"
#include "platform/pipe_name.h"
#include "platform/process_user-win32.h"
#include "platform/wide_text.h"

namespace quorvane {
namespace {

PipeConnectAttempt outcome_of(PipeConnectAttempt::Outcome outcome) {
  PipeConnectAttempt attempt;
  attempt.outcome = outcome;
  return attempt;
}

PipeConnectAttempt failed(Error error) {
  PipeConnectAttempt attempt = outcome_of(PipeConnectAttempt::Outcome::kFailed);
  attempt.error = std::move(error);
  return attempt;
}

// Read and write access, no sharing, an existing pipe only, overlapped I/O for the runtime, and a
// security quality of service that lets the host identify this client but not impersonate it.
HANDLE open_pipe(const std::wstring& name) {
  return ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                       nullptr);
}

// Whether the process serving the pipe runs as this process's user. Pipe names are visible to every
// user of the machine, and another user may have created this one while no host of ours served it:
// such a server must never receive the request and its secret.
Status check_server_user(HANDLE pipe) {
  ULONG pid = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &pid)) {
    return with_prefix("Cannot check who serves the Chrome connector's pipe: ",
                       os_error(static_cast<int>(::GetLastError())));
  }
  auto server = process_user_sid(pid);
  if (!server.ok()) {
    // Refused: a process of this user that does not run as administrator lets this user ask who
    // it runs as, so the server is another user's or an elevated one; neither gets the request.
    if (server.error().kind == ErrorKind::kOs && server.error().code == ERROR_ACCESS_DENIED) {
      return make_error(ErrorKind::kOther, std::string(kUnverifiablePipeServer));
    }
    return with_prefix("Cannot check who serves the Chrome connector's pipe: ",
                       std::move(server).error());
  }
  static const Result<UserSid> own = current_user_sid();  // the process never changes its user
  if (!own.ok()) {
    return with_prefix("Cannot find this process's Windows user: ", own.error());
  }
  if (!same_sid(*server, *own)) return make_error(ErrorKind::kOther, std::string(kForeignPipeServer));
  return {};
}

}  // namespace

PipeConnectAttempt connect_pipe(const asio::any_io_executor& executor, std::string_view channel) {
  HANDLE handle = open_pipe(utf8_to_wide(pipe_name(channel)));
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    switch (code) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return outcome_of(PipeConnectAttempt::Outcome::kNotFound);
      case ERROR_PIPE_BUSY:
        return outcome_of(PipeConnectAttempt::Outcome::kBusy);
      default:
        return failed(os_error(static_cast<int>(code), "Connecting to the Chrome connector"));
    }
  }
  if (auto checked = check_server_user(handle); !checked.ok()) {
    ::CloseHandle(handle);
    return failed(std::move(checked).error());
  }
  PipeConnectAttempt attempt = outcome_of(PipeConnectAttempt::Outcome::kConnected);
  attempt.stream.emplace(executor);
  asio::error_code ec;
  attempt.stream->assign(handle, ec);
  if (ec) {
    ::CloseHandle(handle);
    return failed(os_error(ec.value(), "Connecting to the Chrome connector"));
  }
  return attempt;
}

}  // namespace quorvane
