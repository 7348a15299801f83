// Checks of the Windows executable that need a real Windows machine (the hosted Windows job of
// .github/workflows/windows.yml runs them): Wine ignores the first-instance flag, has no SMB
// redirector, does not enforce the client's impersonation level, lacks ProcessPrng, UI Automation,
// a second user and the system's mapping of swapped mouse buttons.
//
// Usage: windows-runner-checks [gtest options]
//   QUORVANE_EXE            the chrome-quorvane.exe under test (default: the one the build made)
//   QUORVANE_OTHER_USER     a second local standard user, and QUORVANE_OTHER_PASSWORD its
//                           password, for the checks between two users
// The program also plays the other user's part when started with --other-user ROLE CHANNEL.
#include <windows.h>

#include <asio/io_context.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/pipe_connector.h"
#include "platform/pipe_name.h"
#include "platform/secure_random-win32.h"
#include "platform/standard_streams.h"
#include "platform/system.h"
#include "platform/system_desktop.h"
#include "platform/wide_text.h"
#include "popups/control_activation.h"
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

std::wstring environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? std::wstring(value) : std::wstring();
}

fs::path executable_under_test() {
  const std::wstring chosen = environment(L"QUORVANE_EXE");
  return chosen.empty() ? fs::path(QUORVANE_EXE) : fs::path(chosen);
}

std::wstring wide_pipe_name(const std::string& channel) { return utf8_to_wide(pipe_name(channel)); }

// A directory under the temporary directory with connection.json for a fresh channel.
class Settings {
 public:
  Settings()
      : channel_(random_hex(40)),
        secret_(random_hex(64)),
        dir_(fs::temp_directory_path() / ("quorvane-checks-" + random_hex(12))) {
    fs::create_directories(dir_);
    const std::string text =
        R"({"channel":")" + channel_ + R"(","secret":")" + secret_ + R"(","clients":[]})";
    std::FILE* f = _wfopen(file().c_str(), L"wb");
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~Settings() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path file() const { return dir_ / "connection.json"; }
  const std::string& channel() const { return channel_; }
  const std::string& secret() const { return secret_; }

 private:
  std::string channel_;
  std::string secret_;
  fs::path dir_;
};

class HandleSource final : public ByteSource {
 public:
  explicit HandleSource(HANDLE h) : h_(h) {}
  Result<std::size_t> read_some(std::span<char> buffer) override {
    DWORD n = 0;
    if (!::ReadFile(h_, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      return std::size_t{0};
    }
    return std::size_t{n};
  }

 private:
  HANDLE h_;
};

// chrome-quorvane.exe with its standard handles on anonymous pipes.
class Process {
 public:
  explicit Process(const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr, child_err = nullptr;
    ::CreatePipe(&child_in, &input_, &inherit, 0);
    ::CreatePipe(&output_, &child_out, &inherit, 0);
    ::CreatePipe(&errors_, &child_err, &inherit, 0);
    for (HANDLE own : {input_, output_, errors_})
      ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = child_err;
    const fs::path exe = executable_under_test();
    std::wstring command = L"\"" + exe.native() + L"\" " + arguments;
    started_ = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &info_);
    for (HANDLE theirs : {child_in, child_out, child_err}) ::CloseHandle(theirs);
  }
  ~Process() {
    close_input();
    if (started_ && ::WaitForSingleObject(info_.hProcess, 10000) != WAIT_OBJECT_0) {
      ::TerminateProcess(info_.hProcess, 99);
    }
    for (HANDLE h : {output_, errors_, info_.hProcess, info_.hThread}) {
      if (h) ::CloseHandle(h);
    }
  }
  bool started() const { return started_; }
  HANDLE output() const { return output_; }
  void close_input() {
    if (input_) ::CloseHandle(input_);
    input_ = nullptr;
  }
  static std::string drain(HANDLE h) {
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    return text;
  }
  std::string all_output() { return drain(output_); }
  std::string all_errors() { return drain(errors_); }
  DWORD exit_status() {
    if (::WaitForSingleObject(info_.hProcess, 10000) != WAIT_OBJECT_0) return 99;
    DWORD status = 99;
    ::GetExitCodeProcess(info_.hProcess, &status);
    return status;
  }

 private:
  BOOL started_ = FALSE;
  PROCESS_INFORMATION info_{};
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  HANDLE errors_ = nullptr;
};

// A native host serving `settings`, up once it has sent "ready" (its pipe exists by then).
class Host {
 public:
  explicit Host(const Settings& settings)
      : process_(L"native-host \"" + settings.file().native() + L"\"") {}
  bool ready() {
    if (!process_.started()) return false;
    HandleSource from_host(process_.output());
    auto frame = read_chrome_frame(from_host);
    return frame.ok() && frame->has_value() && (**frame).value("type", "") == "ready";
  }

 private:
  Process process_;
};

// An agent's connection to the channel's pipe, as every browser request opens it, and its request
// line when it connects, then the wait for the answer; the connection's failure otherwise ("" when
// the request was sent).
std::string agent_sends_request(const std::string& channel, const std::string& secret) {
  asio::io_context io;
  PipeConnectAttempt attempt = connect_pipe(io.get_executor(), channel);
  if (attempt.outcome != PipeConnectAttempt::Outcome::kConnected) {
    return attempt.outcome == PipeConnectAttempt::Outcome::kFailed ? attempt.error.message
                                                                   : "(not connected)";
  }
  const std::string line =
      R"({"secret":")" + secret +
      R"(","version":"1.0.4","agentId":"00000000-0000-4000-8000-000000000000",)"
      R"("client":"other","command":"list_tabs","args":{}})"
      "\n";
  asio::error_code error;
  asio::write(*attempt.stream, asio::buffer(line), error);
  if (error) return error.message();
  // Connected until the server has answered (or closed), as an agent waits for its answer.
  char answer[64];
  attempt.stream->read_some(asio::buffer(answer), error);
  return "";
}

TEST(RealWindows, ASecondHostOnTheSameChannelIsRefused) {
  Settings settings;
  Host first(settings);
  ASSERT_TRUE(first.ready());
  Process second(L"native-host \"" + settings.file().native() + L"\"");
  ASSERT_TRUE(second.started());
  second.close_input();
  EXPECT_EQ(second.all_output(), "");
  EXPECT_EQ(second.all_errors(),
            "Chrome Quorvane: Another Chrome profile may already be connected.\n");
  EXPECT_EQ(second.exit_status(), 1u);
}

// A client through the SMB redirector (\\127.0.0.1\pipe\...) counts as remote. A pipe of this
// program without the refusal shows that the loopback path reaches local pipes on this machine;
// where it does not, the refusal cannot be shown and the job says so in a warning.
TEST(RealWindows, RemoteClientsAreRefused) {
  const std::wstring probe = L"quorvane-loopback-" + utf8_to_wide(random_hex(16));
  HANDLE open_probe = ::CreateNamedPipeW((L"\\\\.\\pipe\\" + probe).c_str(), PIPE_ACCESS_DUPLEX,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096,
                                         4096, 0, nullptr);
  ASSERT_NE(open_probe, INVALID_HANDLE_VALUE) << ::GetLastError();
  HANDLE through_smb =
      ::CreateFileW((L"\\\\127.0.0.1\\pipe\\" + probe).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  const DWORD probe_error = ::GetLastError();
  ::CloseHandle(open_probe);
  if (through_smb == INVALID_HANDLE_VALUE) {
    std::printf(
        "::warning::The loopback SMB path does not reach local pipes on this machine (error %lu), "
        "so the refusal of remote clients could not be shown.\n",
        probe_error);
    return;
  }
  ::CloseHandle(through_smb);

  Settings settings;
  Host host(settings);
  ASSERT_TRUE(host.ready());
  const std::wstring remote =
      L"\\\\127.0.0.1\\pipe\\pellucid-link-" + utf8_to_wide(settings.channel());
  HANDLE refused = ::CreateFileW(remote.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(refused, INVALID_HANDLE_VALUE);
  if (refused != INVALID_HANDLE_VALUE) ::CloseHandle(refused);
  HANDLE local = ::CreateFileW(wide_pipe_name(settings.channel()).c_str(),
                               GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(local, INVALID_HANDLE_VALUE) << ::GetLastError();
  if (local != INVALID_HANDLE_VALUE) ::CloseHandle(local);
}

// What the agent's security quality of service lets a pipe server do with it: identify, never
// impersonate. This program serves the pipe itself and looks at the token it is given.
TEST(RealWindows, AServerMayIdentifyTheAgentButNotImpersonateIt) {
  Settings settings;
  HANDLE server = ::CreateNamedPipeW(wide_pipe_name(settings.channel()).c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536,
                                     65536, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << ::GetLastError();
  std::atomic<int> level{-1};
  std::thread serving([&] {
    if (!::ConnectNamedPipe(server, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return;
    std::string line;
    char buffer[4096];
    DWORD n = 0;
    while (line.find('\n') == std::string::npos &&
           ::ReadFile(server, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      line.append(buffer, n);
    }
    if (::ImpersonateNamedPipeClient(server)) {
      HANDLE token = nullptr;
      if (::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        SECURITY_IMPERSONATION_LEVEL seen{};
        DWORD size = 0;
        if (::GetTokenInformation(token, TokenImpersonationLevel, &seen, sizeof seen, &size)) {
          level = seen;
        }
        ::CloseHandle(token);
      }
      ::RevertToSelf();
    }
    const char answer[] = "{\"result\":{}}\n";
    ::WriteFile(server, answer, sizeof answer - 1, &n, nullptr);
    ::FlushFileBuffers(server);
    ::DisconnectNamedPipe(server);
  });
  EXPECT_EQ(agent_sends_request(settings.channel(), settings.secret()), "");
  serving.join();
  ::CloseHandle(server);
  EXPECT_EQ(level.load(), SecurityIdentification);
}

TEST(RealWindows, RandomBytesComeFromProcessPrng) {
  std::uint8_t bytes[32] = {};
  ASSERT_TRUE(fill_secure_random(bytes).ok());
  EXPECT_EQ(secure_random_source(), "ProcessPrng");
}

// --- Another user of the machine -------------------------------------------------------------

// Starts this program as the other user in `role` for `channel`; its exit status (99 when it did
// not end within 30 seconds).
class OtherUser {
 public:
  OtherUser(const std::string& role, const std::string& channel) {
    const std::wstring user = environment(L"QUORVANE_OTHER_USER");
    const std::wstring password = environment(L"QUORVANE_OTHER_PASSWORD");
    if (user.empty() || password.empty()) {
      problem_ = "Set QUORVANE_OTHER_USER and QUORVANE_OTHER_PASSWORD to a second local user.";
      return;
    }
    // A copy where every user may read and run it.
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    dir_ = fs::path(environment(L"PUBLIC")) / ("quorvane-checks-" + random_hex(12));
    std::error_code error;
    fs::create_directories(dir_, error);
    fs::copy_file(self, dir_ / "windows-runner-checks.exe", error);
    if (error) {
      problem_ = "Cannot copy this program for the other user: " + error.message();
      return;
    }
    const fs::path copy = dir_ / "windows-runner-checks.exe";
    std::wstring command = L"\"" + copy.native() + L"\" --other-user " + utf8_to_wide(role) + L" " +
                           utf8_to_wide(channel);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!::CreateProcessWithLogonW(user.c_str(), L".", password.c_str(), LOGON_WITH_PROFILE,
                                   copy.c_str(), command.data(), CREATE_NO_WINDOW, nullptr,
                                   dir_.c_str(), &startup, &info_)) {
      problem_ = "Cannot start a process as the other user: Windows error " +
                 std::to_string(::GetLastError());
    }
  }
  ~OtherUser() {
    if (info_.hProcess) {
      if (::WaitForSingleObject(info_.hProcess, 30000) != WAIT_OBJECT_0) {
        ::TerminateProcess(info_.hProcess, 99);
        ::WaitForSingleObject(info_.hProcess, 5000);
      }
      ::CloseHandle(info_.hProcess);
      ::CloseHandle(info_.hThread);
    }
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  const std::string& problem() const { return problem_; }
  DWORD exit_status() {
    if (::WaitForSingleObject(info_.hProcess, 30000) != WAIT_OBJECT_0) return 99;
    DWORD status = 99;
    ::GetExitCodeProcess(info_.hProcess, &status);
    return status;
  }

 private:
  std::string problem_;
  fs::path dir_;
  PROCESS_INFORMATION info_{};
};

// The other user's parts. Exit status 0 is the outcome the checks expect.
int other_user_part(const std::string& role, const std::string& channel) {
  const std::wstring name = wide_pipe_name(channel);
  if (role == "open") {
    // The host's pipe admits its own user alone: read-write and read-only opens are refused.
    for (DWORD access : {GENERIC_READ | GENERIC_WRITE, static_cast<DWORD>(GENERIC_READ)}) {
      HANDLE pipe = ::CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (pipe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(pipe);
        return access == GENERIC_READ ? 2 : 1;
      }
      if (::GetLastError() != ERROR_ACCESS_DENIED) return 3;
    }
    return 0;
  }
  if (role == "squat") {
    // Serves the name to everybody while no host of the user does, and counts what it receives.
    SECURITY_DESCRIPTOR open_to_all;
    ::InitializeSecurityDescriptor(&open_to_all, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&open_to_all, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &open_to_all, FALSE};
    HANDLE pipe = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536,
                                     65536, 0, &attributes);
    if (pipe == INVALID_HANDLE_VALUE) return 30;
    if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return 31;
    DWORD received = 0;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) received += n;
    ::CloseHandle(pipe);
    return received == 0 ? 0 : 20;
  }
  return 40;
}

TEST(RealWindows, AnotherUserCannotOpenTheHostsPipe) {
  Settings settings;
  Host host(settings);
  ASSERT_TRUE(host.ready());
  OtherUser other("open", settings.channel());
  ASSERT_EQ(other.problem(), "");
  // 1: opened read-write; 2: opened read-only; 3: refused for another reason than access.
  EXPECT_EQ(other.exit_status(), 0u);
}

TEST(RealWindows, AnAgentSendsNothingToAPipeOfAnotherUser) {
  Settings settings;
  OtherUser squatter("squat", settings.channel());
  ASSERT_EQ(squatter.problem(), "");
  const std::wstring name = wide_pipe_name(settings.channel());
  bool served = false;
  for (int i = 0; i < 400 && !served; ++i) {
    served = ::WaitNamedPipeW(name.c_str(), 50) != FALSE;
    if (!served) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(served) << "the other user's pipe did not appear";
  // Which of the two sentences depends on whether Windows lets this (administrator) process ask
  // who the other user's process runs as.
  const std::string refusal = agent_sends_request(settings.channel(), settings.secret());
  EXPECT_TRUE(refusal == kForeignPipeServer || refusal == kUnverifiablePipeServer) << refusal;
  // 0: a client came and sent nothing; 20: it sent bytes; 30, 31: the pipe failed.
  EXPECT_EQ(squatter.exit_status(), 0u);
}

// --- The desktop ---------------------------------------------------------------------------------

// A top-level window with one "OK" button, run by a thread of its own that delivers its messages
// (UI Automation asks the window's thread about it).
class KnownWindow {
 public:
  KnownWindow() {
    thread_ = std::thread([this] { run(); });
    while (!created_) std::this_thread::sleep_for(10ms);
  }
  ~KnownWindow() {
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  HWND window() const { return window_; }
  HWND button() const { return button_; }
  int left_downs() const { return left_downs_; }
  int right_downs() const { return right_downs_; }
  ScreenPoint button_centre() const {
    RECT rect{};
    ::GetWindowRect(button_, &rect);
    return {rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2};
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(window, message, w, l);
  }
  // Counts the button's presses as the button itself receives them.
  static LRESULT CALLBACK button_procedure(HWND button, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<KnownWindow*>(::GetWindowLongPtrW(button, GWLP_USERDATA));
    if (message == WM_LBUTTONDOWN) ++self->left_downs_;
    if (message == WM_RBUTTONDOWN) ++self->right_downs_;
    return ::CallWindowProcW(self->button_default_, button, message, w, l);
  }
  void run() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"QuorvaneRunnerCheck";
    ::RegisterClassW(&window_class);
    window_ = ::CreateWindowExW(WS_EX_TOPMOST, L"QuorvaneRunnerCheck", L"Inbox - Google Chrome",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                                nullptr, window_class.hInstance, nullptr);
    button_ = ::CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 40, 40,
                                120, 40, window_, nullptr, window_class.hInstance, nullptr);
    ::SetWindowLongPtrW(button_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    button_default_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
        button_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KnownWindow::button_procedure)));
    if (!::SetForegroundWindow(window_)) {
      // Windows lets a process take the foreground after an input event; a bare Alt press is one.
      INPUT alt[2] = {};
      alt[0].type = alt[1].type = INPUT_KEYBOARD;
      alt[0].ki.wVk = alt[1].ki.wVk = VK_MENU;
      alt[1].ki.dwFlags = KEYEVENTF_KEYUP;
      ::SendInput(2, alt, sizeof(INPUT));
      ::SetForegroundWindow(window_);
    }
    created_ = true;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

  std::thread thread_;
  std::atomic<bool> created_{false};
  std::atomic<int> left_downs_{0};
  std::atomic<int> right_downs_{0};
  HWND window_ = nullptr;
  HWND button_ = nullptr;
  WNDPROC button_default_ = nullptr;
};

WindowId id_of(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

// The hand-declared UI Automation interfaces against the system's own implementation: a wrong
// method slot answers garbage or crashes.
TEST(RealWindows, UiAutomationReadsAKnownWindow) {
  KnownWindow known;
  auto desktop = make_system_desktop();
  ASSERT_TRUE(desktop->begin_job().ok());
  auto created = desktop->create_automation();
  ASSERT_TRUE(created.ok()) << created.error().message;
  auto root = desktop->root_element(id_of(known.window()));
  ASSERT_TRUE(root.ok()) << root.error().message;
  auto buttons = desktop->find_descendants(*root, "Button");
  ASSERT_TRUE(buttons.ok()) << buttons.error().message;
  ElementId ok = 0;
  for (ElementId button : *buttons) {
    auto name = desktop->name(button);
    ASSERT_TRUE(name.ok()) << name.error().message;
    if (*name == "OK") {
      EXPECT_EQ(ok, 0u) << "two buttons named OK";
      ok = button;
    } else {
      desktop->release(button);
    }
  }
  ASSERT_NE(ok, 0u) << buttons->size() << " elements of class Button, none named OK";
  auto class_name = desktop->class_name(ok);
  auto type = desktop->control_type(ok);
  auto enabled = desktop->is_enabled(ok);
  auto offscreen = desktop->is_offscreen(ok);
  auto password = desktop->is_password(ok);
  ASSERT_TRUE(class_name.ok() && type.ok() && enabled.ok() && offscreen.ok() && password.ok());
  EXPECT_EQ(*class_name, "Button");
  EXPECT_EQ(*type, ControlType::kButton);
  EXPECT_TRUE(*enabled);
  EXPECT_FALSE(*offscreen);
  EXPECT_FALSE(*password);
  RECT expected{};
  ::GetWindowRect(known.button(), &expected);
  auto rect = desktop->bounding_rectangle(ok);
  ASSERT_TRUE(rect.ok()) << rect.error().message;
  EXPECT_EQ(*rect, (ScreenRect{expected.left, expected.top, expected.right, expected.bottom}));
  // A clickable point, when UI Automation reports one, lies on the button (without one the
  // driver clicks the rectangle's centre).
  auto point = desktop->clickable_point(ok);
  ASSERT_TRUE(point.ok());
  if (point->has_value()) {
    EXPECT_GE((*point)->x, expected.left);
    EXPECT_LT((*point)->x, expected.right);
    EXPECT_GE((*point)->y, expected.top);
    EXPECT_LT((*point)->y, expected.bottom);
  }
  auto everything = desktop->find_descendants(*root, std::nullopt);
  ASSERT_TRUE(everything.ok()) << everything.error().message;
  EXPECT_GE(everything->size(), 1u);
  for (ElementId element : *everything) desktop->release(element);
  desktop->release(ok);
  desktop->release(*root);
  desktop->end_job();
}

// A toolbar click through the real desktop, as the popup driver makes it: the known window stands
// for Chrome showing the tab "Inbox". With the pointer free the button gets one press and the
// pointer goes back; with the pointer confined elsewhere by another program nothing is pressed.
TEST(RealWindows, AToolbarClickPressesTheControlOnlyWhereThePointerReallyIs) {
  KnownWindow known;
  auto desktop = make_system_desktop();
  ASSERT_TRUE(desktop->begin_job().ok());
  ASSERT_TRUE(desktop->create_automation().ok());
  ASSERT_EQ(desktop->root_owner(desktop->foreground_window()), id_of(known.window()))
      << "the check window is not in front";
  auto root = desktop->root_element(id_of(known.window()));
  ASSERT_TRUE(root.ok()) << root.error().message;
  auto buttons = desktop->find_descendants(*root, "Button");
  ASSERT_TRUE(buttons.ok()) << buttons.error().message;
  ElementId ok = 0;
  for (ElementId button : *buttons) {
    auto name = desktop->name(button);
    if (ok == 0 && name.ok() && *name == "OK") {
      ok = button;
    } else {
      desktop->release(button);
    }
  }
  ASSERT_NE(ok, 0u);
  SteadyClock clock;
  std::atomic<bool> cancel{false};
  PopupJob job{*desktop, clock, "Inbox", cancel, id_of(known.window())};

  const ScreenPoint user{20, 20};
  ASSERT_TRUE(desktop->set_cursor_position(user).ok());
  Status pressed = activate_control(job, ok);
  EXPECT_TRUE(pressed.ok()) << pressed.error().message;
  for (int i = 0; i < 100 && known.left_downs() == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(known.left_downs(), 1);
  EXPECT_EQ(*desktop->cursor_position(), user);

  const RECT away{0, 0, 40, 40};
  ASSERT_TRUE(::ClipCursor(&away));
  Status confined = activate_control(job, ok);
  ::ClipCursor(nullptr);
  ASSERT_FALSE(confined.ok());
  EXPECT_EQ(confined.error().message, "Windows could not activate the Chrome control.");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(known.left_downs(), 1);

  desktop->release(ok);
  desktop->release(*root);
  desktop->end_job();
}

// With the buttons swapped for the left hand, the click still reaches the button as its primary
// (left) press, never as a context-menu (right) press.
TEST(RealWindows, SwappedButtonsStillGiveAPrimaryClick) {
  KnownWindow known;
  const BOOL was_swapped = ::SwapMouseButton(TRUE);
  struct Restore {
    BOOL swapped;
    ~Restore() { ::SwapMouseButton(swapped); }
  } restore{was_swapped};
  auto desktop = make_system_desktop();
  ASSERT_TRUE(desktop->begin_job().ok());
  ASSERT_TRUE(desktop->set_cursor_position(known.button_centre()).ok());
  EXPECT_FALSE(desktop->left_button_down());
  EXPECT_EQ(desktop->send_left_click(), 2u);
  for (int i = 0; i < 100 && known.left_downs() == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(known.left_downs(), 1);
  EXPECT_EQ(known.right_downs(), 0);
  desktop->end_job();
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  const std::vector<std::string> args = quorvane::command_line_arguments(argc, argv);
  if (args.size() == 3 && args[0] == "--other-user") {
    return quorvane::other_user_part(args[1], args[2]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
