#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os_error.h"
#include "platform/pipe_connector.h"
#include "platform/rendezvous.h"

namespace quorvane {
namespace {

PipeConnectAttempt failed(Error error) {
  PipeConnectAttempt attempt;
  attempt.outcome = PipeConnectAttempt::Outcome::kFailed;
  attempt.error = std::move(error);
  return attempt;
}

}  // namespace

PipeConnectAttempt connect_pipe(const asio::any_io_executor& executor, std::string_view channel) {
  auto directory = rendezvous_directory();
  if (!directory.ok()) return failed(std::move(directory).error());
  // The directory's path never ends with a separator, so one joins it to the file name.
  const std::string path = directory->native() + '/' + pipe_file_name(channel);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    return failed(os_error(ENAMETOOLONG, "Connecting to the Chrome connector"));
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed(os_error(errno, "Connecting to the Chrome connector"));
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    int code = errno;
    ::close(fd);
    PipeConnectAttempt attempt;
    if (code == ENOENT || code == ECONNREFUSED) {
      attempt.outcome = PipeConnectAttempt::Outcome::kNotFound;
    } else if (code == EAGAIN) {
      attempt.outcome = PipeConnectAttempt::Outcome::kBusy;
    } else {
      return failed(os_error(code, "Connecting to the Chrome connector"));
    }
    return attempt;
  }

  PipeConnectAttempt attempt;
  attempt.stream.emplace(executor);
  asio::error_code ec;
  attempt.stream->assign(asio::local::stream_protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return failed(os_error(ec.value(), "Connecting to the Chrome connector"));
  }
  attempt.outcome = PipeConnectAttempt::Outcome::kConnected;
  return attempt;
}

}  // namespace quorvane
