#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/os_error.h"
#include "platform/pipe_listener.h"
#include "platform/rendezvous.h"
#include "platform/system.h"

namespace quorvane {
namespace {

using Protocol = asio::local::stream_protocol;

constexpr int kBacklog = 128;
constexpr std::chrono::milliseconds kFirstAcceptPause{10};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};

// Errors of accept() that concern one connection or a passing shortage of the system (descriptors,
// memory, buffers): the host pauses and tries again, and the connections wait in the backlog.
bool transient_accept_error(int code) {
  switch (code) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

class PosixPipeListener final : public PipeListener {
 public:
  PosixPipeListener(const asio::any_io_executor& executor, std::filesystem::path path, int lock_fd)
      : acceptor_(executor), path_(std::move(path)), lock_fd_(lock_fd) {}

  ~PosixPipeListener() override {
    asio::error_code ignored;
    acceptor_.close(ignored);
    if (bound_) remove_own_socket_file();
    ::close(lock_fd_);  // releases the lock, after the socket file is gone
  }

  Status listen() {
    if (path_.native().size() >= sizeof(sockaddr_un::sun_path)) {
      return make_error(ErrorKind::kOther,
                        "The connector's socket path is too long: " + path_.native());
    }
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
      return os_error(errno, "Cannot remove the stale socket " + path_.native());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return os_error(errno, "Cannot create the connector's socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.native().size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      int err = errno;
      ::close(fd);
      return os_error(err, "Cannot create the connector's socket " + path_.native());
    }
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
      bound_ = true;
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
    if (::chmod(path_.c_str(), 0600) != 0 || ::listen(fd, kBacklog) != 0) {
      int err = errno;
      ::close(fd);
      return os_error(err, "Cannot listen on the connector's socket " + path_.native());
    }
    asio::error_code ec;
    acceptor_.assign(Protocol(), fd, ec);
    if (ec) {
      ::close(fd);
      return os_error(ec.value(), "Cannot listen on the connector's socket");
    }
    return {};
  }

  asio::awaitable<Result<PipeStream>> accept() override {
    auto pause = kFirstAcceptPause;
    for (;;) {
      auto [ec, socket] =
          co_await acceptor_.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
      if (ec == asio::error::connection_aborted || ec == asio::error::interrupted) continue;
      if (ec && transient_accept_error(ec.value())) {
        co_await wait_after_failed_accept(ec.value(), pause);
        pause = std::min(pause * 2, kLongestAcceptPause);
        continue;
      }
      if (ec) co_return os_error(ec.value(), "Cannot accept an agent connection");
      pause = kFirstAcceptPause;
      if (same_user(socket.native_handle())) co_return std::move(socket);
      asio::error_code ignored;
      socket.close(ignored);
    }
  }

  const std::filesystem::path& address() const override { return path_; }

 private:
  // Pauses after a transient accept() failure; the first one of the host's life is said on
  // standard error.
  asio::awaitable<void> wait_after_failed_accept(int code, std::chrono::milliseconds pause) {
    if (!reported_accept_failure_) {
      reported_accept_failure_ = true;
      std::string reason = os_error(code).message;
      if (!reason.empty() && reason.back() == '.') reason.pop_back();
      write_standard_error("Chrome Quorvane: Agent connections cannot be accepted for now (" +
                           reason + "); the connector keeps trying.\n");
    }
    asio::steady_timer timer(acceptor_.get_executor(), pause);
    (void)co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }

  bool same_user(int fd) const {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return size == sizeof(credentials) && credentials.uid == uid_;
  }

  // Another host may have replaced the file after a crash of ours; never remove theirs.
  void remove_own_socket_file() {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
      ::unlink(path_.c_str());
    }
  }

  Protocol::acceptor acceptor_;
  std::filesystem::path path_;
  int lock_fd_;
  bool bound_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  uid_t uid_ = ::getuid();  // the process never changes its user
  bool reported_accept_failure_ = false;
};

}  // namespace

Result<std::unique_ptr<PipeListener>> PipeListener::claim(const asio::any_io_executor& executor,
                                                          std::string_view channel) {
  auto directory = rendezvous_directory();
  if (!directory.ok()) return std::move(directory).error();
  const std::string name = pipe_file_name(channel);
  const std::filesystem::path lock_path = *directory / (name + ".lock");
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return os_error(errno, "Cannot open " + lock_path.native());
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(lock_fd);
    if (err == EWOULDBLOCK) return make_error(ErrorKind::kOther, std::string(kChannelTaken));
    return os_error(err, "Cannot lock " + lock_path.native());
  }
  auto listener = std::make_unique<PosixPipeListener>(executor, *directory / name, lock_fd);
  if (auto status = listener->listen(); !status.ok()) return std::move(status).error();
  return std::unique_ptr<PipeListener>(std::move(listener));
}

}  // namespace quorvane
