#include <windows.h>

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/windows/overlapped_ptr.hpp>
#include <chrono>
#include <optional>

#include "platform/os_error.h"
#include "platform/pipe_listener.h"
#include "platform/pipe_name.h"
#include "platform/process_user-win32.h"
#include "platform/wide_text.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Every instance: duplex with overlapped I/O, byte stream and byte reads, blocking semantics, no
// remote clients, unlimited instances, 64 KiB buffers each way and the default time-out. Only the
// first instance adds FILE_FLAG_FIRST_PIPE_INSTANCE, so that a second host on the same channel
// fails with access denied. The security descriptor admits the host's own user alone.
constexpr DWORD kOpenMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
constexpr DWORD kPipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
constexpr DWORD kBufferSize = 65536;

static_assert(kOpenMode == 0x40000003 && (kOpenMode | FILE_FLAG_FIRST_PIPE_INSTANCE) == 0x40080003);
static_assert(kPipeMode == 0x00000008);

// The pause after a failure that is neither a client leaving nor permanent, and its longest form.
constexpr auto kFirstPause = 50ms;
constexpr auto kLongestPause = 1s;

// The outcome of one ConnectNamedPipe: 0 when a client is connected, else the Win32 error.
using ConnectOutcome = asio::experimental::concurrent_channel<void(asio::error_code, DWORD)>;

// Shortages of memory, handles or kernel resources pass; the host waits instead of ending.
bool transient(DWORD code) {
  switch (code) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NONPAGED_SYSTEM_RESOURCES:
    case ERROR_PAGED_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA:
    case ERROR_PAGEFILE_QUOTA:
    case ERROR_COMMITMENT_LIMIT:
    case ERROR_PIPE_BUSY:  // every instance the system allows exists
      return true;
    default:
      return false;
  }
}

// A pipe instance whose ConnectNamedPipe was issued as soon as it existed, so that a client that
// connects and leaves at any time is seen as a connection, never as a failure of a later call. The
// outcome waits in `outcome` until accept() takes it.
struct WaitingInstance {
  WaitingInstance(const asio::any_io_executor& executor, HANDLE handle)
      : stream(executor, handle), outcome(std::make_shared<ConnectOutcome>(executor, 1)) {}

  // Issues ConnectNamedPipe. A client that connected before (ERROR_PIPE_CONNECTED) counts as
  // connected; a failure that the call reports at once is an outcome like any other.
  void start_connect() {
    asio::windows::overlapped_ptr overlapped(
        stream.get_executor(), [outcome = outcome](asio::error_code ec, std::size_t) {
          outcome->try_send(asio::error_code(), static_cast<DWORD>(ec.value()));
        });
    BOOL ok = ::ConnectNamedPipe(stream.native_handle(), overlapped.get());
    DWORD code = ::GetLastError();
    if (!ok && code == ERROR_PIPE_CONNECTED) {
      overlapped.complete(asio::error_code(), 0);
    } else if (!ok && code != ERROR_IO_PENDING) {
      overlapped.complete(asio::error_code(static_cast<int>(code), asio::system_category()), 0);
    } else {
      overlapped.release();  // the completion port reports the outcome
    }
  }

  PipeStream stream;
  std::shared_ptr<ConnectOutcome> outcome;
};

class Win32PipeListener final : public PipeListener {
 public:
  Win32PipeListener(const asio::any_io_executor& executor, std::string name, HANDLE first,
                    UserSid user, SecurityDescriptor descriptor)
      : executor_(executor), wide_name_(utf8_to_wide(name)), address_(wide_name_),
        user_(std::move(user)), descriptor_(std::move(descriptor)) {
    waiting_.emplace(executor_, first);
    waiting_->start_connect();
  }

  ~Win32PipeListener() override {
    // A connect still pending completes with an error into its own outcome channel.
    if (waiting_) waiting_->outcome->close();
  }

  asio::awaitable<Result<PipeStream>> accept() override {
    auto pause = kFirstPause;
    for (;;) {
      if (!waiting_) {
        // The last hand-over could not make the next instance: try again, waiting out shortages.
        DWORD code = make_waiting_instance();
        if (code != 0) {
          if (!transient(code)) co_return os_error(static_cast<int>(code), kCannotCreate);
          if (!co_await wait(pause)) co_return cancelled();
          continue;
        }
      }
      auto [ec, code] = co_await waiting_->outcome->async_receive(kAsTuple);
      if (ec) co_return cancelled();
      if (code == 0 && own_user(waiting_->stream)) {
        PipeStream connected = std::move(waiting_->stream);
        waiting_.reset();
        // The next instance exists before the connected one is handed on, so that the pipe lacks
        // a listening instance only for this moment; if it cannot be made now, the next accept()
        // tries again while this connection is served.
        make_waiting_instance();
        co_return std::move(connected);
      }
      // That client left before it was served, or it belongs to another user, or this instance
      // failed: the instance is made ready for the next client. Only a failure that no client
      // explains waits a little first, so that a fault of the system cannot spin this loop.
      if (code != 0 && !client_left(code)) {
        if (!co_await wait(pause)) co_return cancelled();
      } else {
        pause = kFirstPause;
      }
      if (!::DisconnectNamedPipe(waiting_->stream.native_handle())) {
        // The instance itself is broken: a fresh one replaces it (made before this one closes,
        // so that the pipe name never lapses).
        auto broken = std::move(waiting_);
        waiting_.reset();
        make_waiting_instance();
        broken->outcome->close();
        continue;
      }
      waiting_->start_connect();
    }
  }

  const std::filesystem::path& address() const override { return address_; }

 private:
  static constexpr std::string_view kCannotCreate = "Cannot create the connector's pipe";

  static bool client_left(DWORD code) {
    return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED;
  }

  static Error cancelled() {
    return os_error(ERROR_OPERATION_ABORTED, "Cannot accept an agent connection");
  }

  // Creates an instance and issues its connect; 0, or the Win32 error of the creation.
  DWORD make_waiting_instance() {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor_.get(), FALSE};
    HANDLE handle = ::CreateNamedPipeW(wide_name_.c_str(), kOpenMode, kPipeMode,
                                       PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0,
                                       &attributes);
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
    waiting_.emplace(executor_, handle);
    waiting_->start_connect();
    return 0;
  }

  // Whether the connected client runs as this host's user. A client that has already gone, or
  // whose process cannot be asked, is not admitted either.
  bool own_user(PipeStream& stream) const {
    ULONG pid = 0;
    if (!::GetNamedPipeClientProcessId(stream.native_handle(), &pid)) return false;
    auto sid = process_user_sid(pid);
    return sid.ok() && same_sid(*sid, user_);
  }

  // Waits `pause`, then doubles it up to its longest form; false when the wait was cancelled.
  asio::awaitable<bool> wait(std::chrono::milliseconds& pause) {
    asio::steady_timer timer(executor_, pause);
    pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
    auto [ec] = co_await timer.async_wait(kAsTuple);
    co_return !ec;
  }

  asio::any_io_executor executor_;
  std::wstring wide_name_;
  std::filesystem::path address_;
  UserSid user_;
  SecurityDescriptor descriptor_;
  std::optional<WaitingInstance> waiting_;  // the instance that waits for the next client
};

}  // namespace

Result<std::unique_ptr<PipeListener>> PipeListener::claim(const asio::any_io_executor& executor,
                                                          std::string_view channel) {
  std::string name = pipe_name(channel);
  auto user = current_user_sid();
  if (!user.ok()) return with_prefix("Cannot find this process's Windows user: ", std::move(user).error());
  auto descriptor = user_only_descriptor(*user);
  if (!descriptor.ok()) {
    return with_prefix("Cannot make the connector pipe's security descriptor: ",
                       std::move(descriptor).error());
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor->get(), FALSE};
  HANDLE first = ::CreateNamedPipeW(utf8_to_wide(name).c_str(),
                                    kOpenMode | FILE_FLAG_FIRST_PIPE_INSTANCE, kPipeMode,
                                    PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0,
                                    &attributes);
  if (first == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED) return make_error(ErrorKind::kOther, std::string(kChannelTaken));
    return os_error(static_cast<int>(code), "Cannot create the connector's pipe " + name);
  }
  return std::unique_ptr<PipeListener>(std::make_unique<Win32PipeListener>(
      executor, std::move(name), first, std::move(user).value(), std::move(descriptor).value()));
}

}  // namespace quorvane
