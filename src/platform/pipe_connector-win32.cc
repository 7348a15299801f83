#include <windows.h>

#include "platform/os_error.h"
#include "platform/pipe_connector.h"
#include "platform/pipe_name.h"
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
