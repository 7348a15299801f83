#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/helper_process.h"
#include "platform/os_error.h"

extern char** environ;

namespace quorvane {
namespace {

// How often a waiting exchange looks at its cancel flag.
constexpr int kPollMilliseconds = 50;

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void end_helper(pid_t pid) {
  ::kill(pid, SIGKILL);
  reap(pid);
}

Error helper_failure(std::string message) {
  return make_error(ErrorKind::kOther, std::move(message));
}

// Keeps SIGPIPE from the calling thread while it writes to a helper that may have ended: the write
// fails with EPIPE instead, and the signal it raised is taken off the thread before it is let in
// again (a process that ignores SIGPIPE, as the host does, needs none of this).
class BrokenPipeGuard {
 public:
  BrokenPipeGuard() {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_);
  }
  ~BrokenPipeGuard() {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    const timespec now{};
    while (::sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  BrokenPipeGuard(const BrokenPipeGuard&) = delete;
  BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

 private:
  sigset_t previous_;
};

struct StartedHelper {
  pid_t pid = 0;
  Descriptor to_helper;    // its standard input, non-blocking
  Descriptor from_helper;  // its standard output, non-blocking
};

Result<StartedHelper> start_helper(const HelperRun& run) {
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return os_error(errno, "Cannot start a helper process");
  Descriptor input_read(input[0]), input_write(input[1]);
  if (::pipe2(output, O_CLOEXEC) != 0) return os_error(errno, "Cannot start a helper process");
  Descriptor output_read(output[0]), output_write(output[1]);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_adddup2(&actions, input_read.get(), 0);
  ::posix_spawn_file_actions_adddup2(&actions, output_write.get(), 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing else of this process (its agents' connections, the channel's lock) reaches the helper.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  ::posix_spawnattr_setsigmask(&attributes, &no_signals);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  std::string name = run.name;
  char* argv[] = {name.data(), nullptr};
  StartedHelper helper;
  const int failed =
      ::posix_spawn(&helper.pid, run.executable.c_str(), &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (failed != 0) return os_error(failed, "Cannot start a helper process");

  ::fcntl(input_write.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(output_read.get(), F_SETFL, O_NONBLOCK);
  helper.to_helper = std::move(input_write);
  helper.from_helper = std::move(output_read);
  return helper;
}

}  // namespace

Result<std::string> exchange_with_helper(const HelperRun& run, std::string_view request,
                                         const std::atomic<bool>& cancel) {
  BrokenPipeGuard broken_pipe;
  auto started = start_helper(run);
  if (!started.ok()) return std::move(started).error();
  StartedHelper& helper = *started;

  std::string outgoing(request);
  outgoing.push_back('\n');
  std::size_t sent = 0;
  std::string answer;
  std::optional<std::chrono::steady_clock::time_point> told_to_stop;
  for (;;) {
    if (!told_to_stop && cancel.load()) {
      helper.to_helper.reset();  // the helper's sign to stop
      told_to_stop = std::chrono::steady_clock::now();
    }
    if (told_to_stop && std::chrono::steady_clock::now() - *told_to_stop >= run.grace) {
      end_helper(helper.pid);
      return make_error(ErrorKind::kTimeout, "The helper process did not stop in time.");
    }
    pollfd fds[2] = {{helper.from_helper.get(), POLLIN, 0}, {-1, POLLOUT, 0}};
    if (helper.to_helper.get() >= 0 && sent < outgoing.size()) fds[1].fd = helper.to_helper.get();
    if (::poll(fds, 2, kPollMilliseconds) < 0 && errno != EINTR) {
      const int code = errno;
      end_helper(helper.pid);
      return os_error(code, "Cannot wait for a helper process");
    }
    if (fds[1].revents != 0) {
      const ssize_t n = ::write(helper.to_helper.get(), outgoing.data() + sent,
                                outgoing.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      // A helper that stopped reading has ended or will: its answer (or its end) tells.
      if (n < 0 && errno != EAGAIN && errno != EINTR) sent = outgoing.size();
    }
    if (fds[0].revents == 0) continue;
    char buffer[16384];
    const ssize_t n = ::read(helper.from_helper.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      reap(helper.pid);
      return helper_failure("The helper process ended without an answer.");
    }
    answer.append(buffer, static_cast<std::size_t>(n));
    if (const auto end = answer.find('\n'); end != std::string::npos) {
      answer.resize(end);
      // The helper ends on its own right after its answer; it is not waited for.
      end_helper(helper.pid);
      return answer;
    }
    if (answer.size() > run.max_answer) {
      end_helper(helper.pid);
      return helper_failure("The helper process answered too much.");
    }
  }
}

bool started_as_helper(int argc, char** argv, std::string_view name) {
  return argc == 1 && argv[0] != nullptr && name == argv[0];
}

std::optional<std::string> read_helper_request(std::size_t max_request) {
  std::string line;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(n));
    if (const auto end = line.find('\n'); end != std::string::npos) {
      // The host sends nothing after its line but the end of input.
      line.resize(end);
      return line;
    }
    if (line.size() > max_request) return std::nullopt;
  }
}

void wait_for_helper_stop() {
  char byte = 0;
  while (::read(0, &byte, 1) < 0 && errno == EINTR) {
  }
}

void write_helper_answer(std::string_view answer) {
  std::string line(answer);
  line.push_back('\n');
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(1, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace quorvane
