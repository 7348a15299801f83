// The real executable as Windows starts it: installed as R\versions\1.0.4\chrome-quorvane.exe with
// R\connection.json, Chrome's frames over its real standard handles (anonymous pipes), and agents
// reaching it over the named pipe from this process.
#include <windows.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "browser/pipe_client.h"
#include "gtest/gtest.h"
#include "platform/pipe_connector.h"
#include "wire/chrome_frame.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string random_hex(int digits) {
  std::random_device device;
  std::string text;
  for (int i = 0; i < digits; ++i) text += "0123456789abcdef"[device() % 16];
  return text;
}

// A fresh install root R under the temporary directory, removed at the end.
class InstallRoot {
 public:
  InstallRoot() : root_(fs::temp_directory_path() / ("quorvane-win-" + random_hex(12))) {}
  ~InstallRoot() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Copies the built executable to R\<relative>.
  fs::path install(const fs::path& relative) {
    fs::path exe = root_ / relative;
    fs::create_directories(exe.parent_path());
    fs::copy_file(QUORVANE_EXE, exe, fs::copy_options::overwrite_existing);
    return exe;
  }
  void write(const fs::path& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::FILE* f = _wfopen((root_ / relative).c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  const fs::path& path() const { return root_; }

 private:
  fs::path root_;
};

class HandleSource final : public ByteSource {
 public:
  explicit HandleSource(HANDLE h) : h_(h) {}
  Result<std::size_t> read_some(std::span<char> buffer) override {
    DWORD n = 0;
    if (!::ReadFile(h_, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) return std::size_t{0};
    return std::size_t{n};
  }

 private:
  HANDLE h_;
};

class HandleSink final : public ByteSink {
 public:
  explicit HandleSink(HANDLE h) : h_(h) {}
  Status write_all(std::string_view bytes) override {
    DWORD n = 0;
    if (!::WriteFile(h_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) ||
        n != bytes.size()) {
      return make_error(ErrorKind::kOs, "write failed");
    }
    return {};
  }
  Status flush() override { return {}; }

 private:
  HANDLE h_;
};

// The executable started with its standard input, output and error on anonymous pipes.
class Process {
 public:
  Process(const fs::path& exe, const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr, child_err = nullptr;
    ::CreatePipe(&child_in, &to_child_, &inherit, 0);
    ::CreatePipe(&from_child_, &child_out, &inherit, 0);
    ::CreatePipe(&errors_, &child_err, &inherit, 0);
    for (HANDLE own : {to_child_, from_child_, errors_}) ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = child_err;
    std::wstring command = L"\"" + exe.wstring() + L"\" " + arguments;
    started_ = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &info_);
    for (HANDLE theirs : {child_in, child_out, child_err}) ::CloseHandle(theirs);
  }
  ~Process() {
    close_input();
    if (started_ && ::WaitForSingleObject(info_.hProcess, 10000) != WAIT_OBJECT_0) {
      ::TerminateProcess(info_.hProcess, 99);
    }
    for (HANDLE h : {from_child_, errors_, info_.hProcess, info_.hThread}) {
      if (h) ::CloseHandle(h);
    }
  }
  bool started() const { return started_; }
  HANDLE input() const { return to_child_; }
  HANDLE output() const { return from_child_; }
  void close_input() {
    if (to_child_) ::CloseHandle(to_child_);
    to_child_ = nullptr;
  }
  // Reads a pipe to its end.
  static std::string drain(HANDLE h) {
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    return text;
  }
  std::string all_output() { return drain(from_child_); }
  std::string all_errors() { return drain(errors_); }
  // The exit status, once the process has ended (99 when it did not within 10 seconds).
  DWORD exit_status() {
    if (::WaitForSingleObject(info_.hProcess, 10000) != WAIT_OBJECT_0) return 99;
    DWORD status = 99;
    ::GetExitCodeProcess(info_.hProcess, &status);
    return status;
  }

 private:
  BOOL started_ = FALSE;
  PROCESS_INFORMATION info_{};
  HANDLE to_child_ = nullptr;
  HANDLE from_child_ = nullptr;
  HANDLE errors_ = nullptr;
};

std::string settings_json(const std::string& channel, const std::string& secret) {
  return R"({"channel":")" + channel + R"(","secret":")" + secret + R"(","clients":["codex"]})";
}

// One browser request from this process, as an agent makes it.
Result<Json> browser_request(const std::string& channel, const std::string& secret,
                             const std::string& command) {
  asio::io_context io;
  PipeBrowserClient client(channel, secret, Uuid{});
  std::optional<Result<Json>> outcome;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        outcome.emplace(co_await client.request("codex", command, Json::object()));
      },
      asio::detached);
  io.run_for(15s);
  if (!outcome) return make_error(ErrorKind::kTimeout, "The request did not finish.");
  return std::move(*outcome);
}

TEST(NativeHostProcess, VersionLineIsWrittenInBinaryMode) {
  InstallRoot root;
  Process process(root.install(fs::path("versions") / "1.0.4" / "chrome-quorvane.exe"), L"--version");
  ASSERT_TRUE(process.started());
  EXPECT_EQ(process.all_output(), "chrome-quorvane 1.0.4\n");
  EXPECT_EQ(process.exit_status(), 0u);
}

TEST(NativeHostProcess, SettingsAreFoundByTheInstallLayout) {
  struct Case {
    fs::path exe;        // relative to R
    fs::path settings;   // where the file is written, relative to R
    bool found;
  };
  const Case cases[] = {
      {fs::path("versions") / "1.0.4" / "chrome-quorvane.exe", "connection.json", true},
      {fs::path("versions") / "chrome-quorvane.exe", fs::path("versions") / "connection.json", true},
      {fs::path("bin") / "chrome-quorvane.exe", fs::path("bin") / "connection.json", true},
      // Not the layout: "Versions" differs in case, so the file beside the executable is wanted.
      {fs::path("Versions") / "1.0.4" / "chrome-quorvane.exe", "connection.json", false},
  };
  for (const Case& c : cases) {
    InstallRoot root;
    // Invalid settings make the process stop right after reading them, with a known message.
    root.write(c.settings, settings_json(std::string(40, 'A'), random_hex(64)));
    Process process(root.install(c.exe), L"native-host");
    ASSERT_TRUE(process.started());
    process.close_input();
    const std::string errors = process.all_errors();
    EXPECT_EQ(process.exit_status(), 1u) << c.exe;
    if (c.found) {
      EXPECT_EQ(errors, "Chrome Quorvane: Invalid connector settings. Run the installer again.\n")
          << c.exe;
    } else {
      EXPECT_NE(errors.find(R"(Versions\1.0.4\connection.json)"), std::string::npos) << errors;
    }
  }
}

TEST(NativeHostProcess, RelaysAgentRequestsOverTheNamedPipe) {
  InstallRoot root;
  const std::string channel = random_hex(40);
  const std::string secret = random_hex(64);
  root.write("connection.json", settings_json(channel, secret));
  EXPECT_EQ(browser_request(channel, secret, "list_spaces").error().message,
            "Open the Chrome side panel and choose Connect agent.");

  Process host(root.install(fs::path("versions") / "1.0.4" / "chrome-quorvane.exe"), L"native-host");
  ASSERT_TRUE(host.started());
  HandleSource from_host(host.output());
  HandleSink to_host(host.input());

  auto ready = read_chrome_frame(from_host);
  ASSERT_TRUE(ready.ok() && ready->has_value());
  EXPECT_EQ((**ready)["type"], "ready");
  EXPECT_EQ((**ready)["version"], "1.0.4");
  EXPECT_EQ((**ready)["clients"], Json::array({"codex"}));
  ASSERT_TRUE((**ready).contains("windowsLanguage"));
  EXPECT_TRUE((**ready)["windowsLanguage"].is_string() || (**ready)["windowsLanguage"].is_null());
  ASSERT_TRUE(write_chrome_frame(to_host, Json{{"type", "capabilities"}, {"version", "1.0.4"},
                                               {"tools", {"list_spaces", "list_tabs"}}})
                  .ok());

  // The extension: answers every request with the command it was asked for.
  std::thread extension([&] {
    for (;;) {
      auto frame = read_chrome_frame(from_host);
      if (!frame.ok() || !frame->has_value()) return;
      const Json& message = **frame;
      if (message.value("type", "") != "request") continue;
      (void)write_chrome_frame(to_host, Json{{"id", message["id"]},
                                             {"result", {{"command", message["command"]}}}});
    }
  });

  // An agent that connects and stays silent holds one connection open meanwhile.
  asio::io_context io;
  auto silent = connect_pipe(io.get_executor(), channel);
  ASSERT_EQ(silent.outcome, PipeConnectAttempt::Outcome::kConnected);

  // The capabilities frame is taken asynchronously: the first request may still find the tool
  // undeclared, so it is repeated (bounded) until the host has taken the declaration.
  Result<Json> answer = make_error(ErrorKind::kOther, "no attempt");
  for (int attempt = 0; attempt < 50; ++attempt) {
    answer = browser_request(channel, secret, "list_spaces");
    if (answer.ok() || answer.error().message.find("negotiated") == std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ((*answer)["command"], "list_spaces");
  auto second = browser_request(channel, secret, "list_tabs");
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ((*second)["command"], "list_tabs");

  // A wrong secret is closed without an answer.
  auto refused = browser_request(channel, random_hex(64), "list_tabs");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Incomplete or oversized connector message.");

  silent.stream->close();
  host.close_input();  // Chrome closing standard input ends the host normally
  extension.join();
  EXPECT_EQ(host.exit_status(), 0u);
  EXPECT_EQ(browser_request(channel, secret, "list_spaces").error().message,
            "Open the Chrome side panel and choose Connect agent.");
}

}  // namespace
}  // namespace quorvane
