#include <windows.h>

#include <asio/async_result.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/windows/overlapped_ptr.hpp>

#include "platform/pipe_name.h"
#include "platform/os_error.h"
#include "platform/pipe_listener.h"
#include "platform/wide_text.h"

namespace quorvane {
namespace {

// Every instance: duplex with overlapped I/O, byte stream and byte reads, blocking semantics, no
// remote clients, unlimited instances, 64 KiB buffers each way, the default time-out and the
// default security descriptor. Only the first instance adds FILE_FLAG_FIRST_PIPE_INSTANCE, so
// that a second host on the same channel fails with access denied.
constexpr DWORD kOpenMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
constexpr DWORD kPipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
constexpr DWORD kBufferSize = 65536;

static_assert(kOpenMode == 0x40000003 && (kOpenMode | FILE_FLAG_FIRST_PIPE_INSTANCE) == 0x40080003);
static_assert(kPipeMode == 0x00000008);

HANDLE create_instance(const std::wstring& name, bool first) {
  const DWORD open_mode = first ? kOpenMode | FILE_FLAG_FIRST_PIPE_INSTANCE : kOpenMode;
  return ::CreateNamedPipeW(name.c_str(), open_mode, kPipeMode, PIPE_UNLIMITED_INSTANCES,
                            kBufferSize, kBufferSize, 0, nullptr);
}

// Waits for a client on `instance` with an overlapped ConnectNamedPipe. A client that connected
// before the wait began (ERROR_PIPE_CONNECTED) counts as connected. Cancelling the operation
// cancels the pending connect.
template <class Token>
auto async_connect_client(PipeStream& instance, Token&& token) {
  return asio::async_initiate<Token, void(asio::error_code)>(
      [&instance](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
          slot.assign([&instance](asio::cancellation_type) {
            asio::error_code ignored;
            instance.cancel(ignored);
          });
        }
        asio::windows::overlapped_ptr overlapped(
            instance.get_executor(), [handler = std::move(handler)](asio::error_code ec,
                                                                    std::size_t) mutable {
              std::move(handler)(ec);
            });
        BOOL ok = ::ConnectNamedPipe(instance.native_handle(), overlapped.get());
        DWORD code = ::GetLastError();
        if (!ok && code == ERROR_PIPE_CONNECTED) {
          overlapped.complete(asio::error_code(), 0);
        } else if (!ok && code != ERROR_IO_PENDING) {
          overlapped.complete(asio::error_code(static_cast<int>(code), asio::system_category()), 0);
        } else {
          overlapped.release();  // the completion port reports the outcome
        }
      },
      token);
}

class Win32PipeListener final : public PipeListener {
 public:
  Win32PipeListener(const asio::any_io_executor& executor, std::string name, HANDLE first)
      : executor_(executor), name_(std::move(name)), wide_name_(utf8_to_wide(name_)),
        address_(wide_name_), pending_(executor, first) {}

  asio::awaitable<Result<PipeStream>> accept() override {
    auto [ec] = co_await async_connect_client(
        pending_, asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return os_error(ec.value(), "Cannot accept an agent connection");
    // The next instance exists before the connected one is handed on, so that the pipe lacks a
    // listening instance only for this moment.
    HANDLE next = create_instance(wide_name_, false);
    if (next == INVALID_HANDLE_VALUE) {
      co_return os_error(static_cast<int>(::GetLastError()), "Cannot create the connector's pipe");
    }
    PipeStream connected = std::move(pending_);
    pending_ = PipeStream(executor_, next);
    co_return std::move(connected);
  }

  const std::filesystem::path& address() const override { return address_; }

 private:
  asio::any_io_executor executor_;
  std::string name_;
  std::wstring wide_name_;
  std::filesystem::path address_;
  PipeStream pending_;  // the instance that waits for the next client
};

}  // namespace

Result<std::unique_ptr<PipeListener>> PipeListener::claim(const asio::any_io_executor& executor,
                                                          std::string_view channel) {
  std::string name = pipe_name(channel);
  HANDLE first = create_instance(utf8_to_wide(name), true);
  if (first == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED) return make_error(ErrorKind::kOther, std::string(kChannelTaken));
    return os_error(static_cast<int>(code), "Cannot create the connector's pipe " + name);
  }
  return std::unique_ptr<PipeListener>(
      std::make_unique<Win32PipeListener>(executor, std::move(name), first));
}

}  // namespace quorvane
