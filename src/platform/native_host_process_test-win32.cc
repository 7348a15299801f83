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
#include <vector>

#include "browser/pipe_client.h"
#include "gtest/gtest.h"
#include "platform/pipe_connector.h"
#include "platform/pipe_name.h"
#include "platform/wide_text.h"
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

// The executable under test: QUORVANE_EXE when set (a Windows runner that received the cross-built
// files), else where the build put it.
fs::path built_executable() {
  const wchar_t* chosen = _wgetenv(L"QUORVANE_EXE");
  return chosen && *chosen ? fs::path(chosen) : fs::path(QUORVANE_EXE);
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
    fs::copy_file(built_executable(), exe, fs::copy_options::overwrite_existing);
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
    if (!::ReadFile(h_, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr))
      return std::size_t{0};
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

// The executable started with its standard input, output and error on anonymous pipes (its error
// on `error_to` instead when one is given).
class Process {
 public:
  Process(const fs::path& exe, const std::wstring& arguments, HANDLE error_to = nullptr) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr, child_err = nullptr;
    ::CreatePipe(&child_in, &to_child_, &inherit, 0);
    ::CreatePipe(&from_child_, &child_out, &inherit, 0);
    ::CreatePipe(&errors_, &child_err, &inherit, 0);
    for (HANDLE own : {to_child_, from_child_, errors_})
      ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = error_to ? error_to : child_err;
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
  bool running() const {
    return started_ && ::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
  }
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
  Process process(root.install(fs::path("versions") / "1.0.4" / "chrome-quorvane.exe"),
                  L"--version");
  ASSERT_TRUE(process.started());
  EXPECT_EQ(process.all_output(), "chrome-quorvane 1.0.4\n");
  EXPECT_EQ(process.exit_status(), 0u);
}

// The executable declares per-monitor DPI awareness (UI Automation rectangles and cursor positions
// in one coordinate space) and UTF-8 as its code page.
TEST(NativeHostProcess, CarriesItsApplicationManifest) {
  HMODULE image = ::LoadLibraryExW(built_executable().c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const char* text = static_cast<const char*>(::LockResource(::LoadResource(image, found)));
  const std::string manifest(text, ::SizeofResource(image, found));
  EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
  ::FreeLibrary(image);
}

TEST(NativeHostProcess, SettingsAreFoundByTheInstallLayout) {
  struct Case {
    fs::path exe;       // relative to R
    fs::path settings;  // where the file is written, relative to R
    bool found;
  };
  const Case cases[] = {
      {fs::path("versions") / "1.0.4" / "chrome-quorvane.exe", "connection.json", true},
      {fs::path("versions") / "chrome-quorvane.exe", fs::path("versions") / "connection.json",
       true},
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

// The installed executable running as the native host, with an extension on its standard handles
// that answers every request with the command it was asked for.
class RunningHost {
 public:
  RunningHost()
      : channel_(random_hex(40)),
        secret_(random_hex(64)),
        process_((root_.write("connection.json", settings_json(channel_, secret_)),
                  root_.install(fs::path("versions") / "1.0.4" / "chrome-quorvane.exe")),
                 L"native-host"),
        from_host_(process_.output()),
        to_host_(process_.input()) {}
  ~RunningHost() { stop(); }

  // Reads "ready", declares two tools and starts answering.
  Result<Json> start() {
    if (!process_.started()) return make_error(ErrorKind::kOther, "The host did not start.");
    auto ready = read_chrome_frame(from_host_);
    if (!ready.ok()) return std::move(ready).error();
    if (!ready->has_value()) return make_error(ErrorKind::kOther, "The host ended at once.");
    Status declared = write_chrome_frame(to_host_, Json{{"type", "capabilities"},
                                                        {"version", "1.0.4"},
                                                        {"tools", {"list_spaces", "list_tabs"}}});
    if (!declared.ok()) return std::move(declared).error();
    extension_ = std::thread([this] {
      for (;;) {
        auto frame = read_chrome_frame(from_host_);
        if (!frame.ok() || !frame->has_value()) return;
        const Json& message = **frame;
        if (message.value("type", "") != "request") continue;
        (void)write_chrome_frame(
            to_host_, Json{{"id", message["id"]}, {"result", {{"command", message["command"]}}}});
      }
    });
    return std::move(**ready);
  }

  // One agent request. The capabilities frame is taken asynchronously: a request may still find
  // the tool undeclared, so it is repeated (bounded) until the host has taken the declaration.
  Result<Json> request(const std::string& command) {
    Result<Json> answer = make_error(ErrorKind::kOther, "no attempt");
    for (int attempt = 0; attempt < 50; ++attempt) {
      answer = browser_request(channel_, secret_, command);
      if (answer.ok() || answer.error().message.find("negotiated") == std::string::npos) break;
      std::this_thread::sleep_for(20ms);
    }
    return answer;
  }

  bool running() const { return process_.running(); }

  // A write of zero bytes on the host's standard input, which a pipe hands to the reader as a
  // read of nothing.
  bool write_nothing() {
    DWORD n = 0;
    return ::WriteFile(process_.input(), "", 0, &n, nullptr) != FALSE;
  }

  // Chrome closing standard input ends the host normally; its exit status.
  DWORD stop() {
    process_.close_input();
    if (extension_.joinable()) extension_.join();
    return process_.exit_status();
  }

  const std::string& channel() const { return channel_; }
  const std::string& secret() const { return secret_; }

 private:
  InstallRoot root_;
  std::string channel_;
  std::string secret_;
  Process process_;
  HandleSource from_host_;
  HandleSink to_host_;
  std::thread extension_;
};

// A client of the host's pipe that skips the agent's checks, as a probing tool would connect.
// With `wait`, a moment in which every instance is busy is waited out (up to 2 seconds).
HANDLE open_raw_client(const std::string& channel, bool wait) {
  const std::wstring name = utf8_to_wide(pipe_name(channel));
  for (;;) {
    HANDLE client =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (client != INVALID_HANDLE_VALUE || !wait || ::GetLastError() != ERROR_PIPE_BUSY ||
        !::WaitNamedPipeW(name.c_str(), 2000)) {
      return client;
    }
  }
}

TEST(NativeHostProcess, RelaysAgentRequestsOverTheNamedPipe) {
  RunningHost host;
  EXPECT_EQ(browser_request(host.channel(), host.secret(), "list_spaces").error().message,
            "Open the Chrome side panel and choose Connect agent.");
  auto ready = host.start();
  ASSERT_TRUE(ready.ok()) << ready.error().message;
  EXPECT_EQ((*ready)["type"], "ready");
  EXPECT_EQ((*ready)["version"], "1.0.4");
  EXPECT_EQ((*ready)["clients"], Json::array({"codex"}));
  ASSERT_TRUE(ready->contains("windowsLanguage"));
  EXPECT_TRUE((*ready)["windowsLanguage"].is_string() || (*ready)["windowsLanguage"].is_null());

  // An agent that connects and stays silent holds one connection open meanwhile.
  asio::io_context io;
  auto silent = connect_pipe(io.get_executor(), host.channel());
  ASSERT_EQ(silent.outcome, PipeConnectAttempt::Outcome::kConnected);

  // Zero bytes written between frames are not the end of Chrome's input.
  ASSERT_TRUE(host.write_nothing());
  auto answer = host.request("list_spaces");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ((*answer)["command"], "list_spaces");
  EXPECT_TRUE(host.running());
  auto second = host.request("list_tabs");
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ((*second)["command"], "list_tabs");

  // A wrong secret is closed without an answer.
  auto refused = browser_request(host.channel(), random_hex(64), "list_tabs");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Incomplete or oversized connector message.");

  silent.stream->close();
  EXPECT_EQ(host.stop(), 0u);
  EXPECT_EQ(browser_request(host.channel(), host.secret(), "list_spaces").error().message,
            "Open the Chrome side panel and choose Connect agent.");
}

// Clients that connect and leave before the host serves them: while every connection permit is
// held, and in a burst without load. The host keeps serving either way.
TEST(NativeHostProcess, ClientsThatLeaveEarlyNeverEndTheHost) {
  RunningHost host;
  ASSERT_TRUE(host.start().ok());
  ASSERT_TRUE(host.request("list_spaces").ok());

  // Sixteen silent clients hold every permit; a seventeenth connects and leaves meanwhile.
  std::vector<HANDLE> silent;
  for (int i = 0; i < 16; ++i) {
    HANDLE client = open_raw_client(host.channel(), true);
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << "client " << i << ": " << ::GetLastError();
    silent.push_back(client);
  }
  HANDLE leaving = open_raw_client(host.channel(), true);
  ASSERT_NE(leaving, INVALID_HANDLE_VALUE) << ::GetLastError();
  ::CloseHandle(leaving);
  // The host closes each silent client at its 2-second read limit, which frees the permits.
  for (HANDLE client : silent) {
    char byte;
    DWORD n = 0;
    EXPECT_FALSE(::ReadFile(client, &byte, 1, &n, nullptr));
    ::CloseHandle(client);
  }
  auto after_saturation = host.request("list_tabs");
  ASSERT_TRUE(after_saturation.ok()) << after_saturation.error().message;
  EXPECT_EQ((*after_saturation)["command"], "list_tabs");
  EXPECT_TRUE(host.running());

  // A burst of clients that connect and close at once.
  int connected = 0;
  for (int i = 0; i < 200; ++i) {
    HANDLE client = open_raw_client(host.channel(), false);
    if (client == INVALID_HANDLE_VALUE) continue;  // every instance was busy for a moment
    ++connected;
    ::CloseHandle(client);
  }
  EXPECT_GT(connected, 0);
  auto after_burst = host.request("list_spaces");
  ASSERT_TRUE(after_burst.ok()) << after_burst.error().message;
  EXPECT_EQ((*after_burst)["command"], "list_spaces");
  EXPECT_TRUE(host.running());
  EXPECT_EQ(host.stop(), 0u);
}

// A settings path on the command line in characters beyond any ANSI code page reaches the
// process intact: the file is read (its invalid values are reported), and a missing one is named
// in UTF-8.
TEST(NativeHostProcess, SettingsPathsOnTheCommandLineKeepEveryCharacter) {
  const std::wstring names[] = {L"with spaces", L"Jos\u00e9", L"\u0141ukasz", L"\u6771\u4eac",
                                L"\U0001F600 emoji"};
  InstallRoot root;
  const fs::path exe = root.install(fs::path("bin") / "chrome-quorvane.exe");
  for (const std::wstring& name : names) {
    const fs::path settings = fs::path(name) / L"connection.json";
    SCOPED_TRACE(wide_to_utf8(settings.native()));
    root.write(settings, settings_json(std::string(40, 'A'), random_hex(64)));
    Process found(exe, L"mcp \"" + (root.path() / settings).native() + L"\"");
    ASSERT_TRUE(found.started());
    found.close_input();
    EXPECT_EQ(found.all_errors(),
              "Chrome Quorvane: Invalid connector settings. Run the installer again.\n");
    EXPECT_EQ(found.exit_status(), 1u);

    const fs::path missing = root.path() / name / L"missing.json";
    Process absent(exe, L"native-host \"" + missing.native() + L"\"");
    ASSERT_TRUE(absent.started());
    absent.close_input();
    const std::string errors = absent.all_errors();
    EXPECT_NE(errors.find(wide_to_utf8(missing.native())), std::string::npos) << errors;
    EXPECT_EQ(absent.exit_status(), 1u);
  }
}

// The error line on a console shows the path's characters, whatever the console's code page.
TEST(NativeHostProcess, ErrorsOnAConsoleKeepEveryCharacter) {
  // A console of this test's own; the test program's console (its parent's) and standard handles
  // are put back afterwards.
  struct OwnConsole {
    bool had_console = ::GetConsoleCP() != 0;
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    ~OwnConsole() {
      ::FreeConsole();
      if (had_console) ::AttachConsole(ATTACH_PARENT_PROCESS);
      ::SetStdHandle(STD_INPUT_HANDLE, in);
      ::SetStdHandle(STD_OUTPUT_HANDLE, out);
      ::SetStdHandle(STD_ERROR_HANDLE, err);
    }
  } own_console;
  ::FreeConsole();
  ASSERT_TRUE(::AllocConsole()) << ::GetLastError();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE) << ::GetLastError();
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(console, &before));

  InstallRoot root;
  const fs::path folder = L"Zo\u00eb \u0141\u00f3d\u017a \u041c\u0430\u0440\u0438\u044f";
  const fs::path missing = root.path() / folder / L"missing.json";
  {
    Process absent(root.install(fs::path("bin") / "chrome-quorvane.exe"),
                   L"native-host \"" + missing.native() + L"\"", console);
    ASSERT_TRUE(absent.started());
    absent.close_input();
    EXPECT_EQ(absent.exit_status(), 1u);
  }
  // The line as the console shows it, read from where the cursor stood before.
  std::wstring shown(static_cast<std::size_t>(before.dwSize.X) * 6, L' ');
  DWORD read = 0;
  ASSERT_TRUE(::ReadConsoleOutputCharacterW(console, shown.data(), static_cast<DWORD>(shown.size()),
                                            COORD{0, before.dwCursorPosition.Y}, &read));
  shown.resize(read);
  ::CloseHandle(console);
  const std::wstring expected = L"Chrome Quorvane: Cannot read " + missing.native();
  EXPECT_NE(shown.find(expected), std::wstring::npos) << wide_to_utf8(shown);
}

}  // namespace
}  // namespace quorvane
