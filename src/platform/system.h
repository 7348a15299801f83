// Process services the protocol code needs from the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/error.h"

namespace quorvane {

// The program's arguments after argument 0: on POSIX the bytes of `argv` as they are; on Windows
// the UTF-16 command line of the process, converted to UTF-8 once (U+FFFD for an unpaired
// surrogate), since `argv` there holds only what the ANSI code page can spell.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// A path as text for a message: its bytes on POSIX, UTF-8 on Windows.
std::string path_text(const std::filesystem::path& path);

// Fills `out` from the system's cryptographically secure random source (getrandom on Linux).
Status fill_secure_random(std::span<std::uint8_t> out);

// The full path of the running executable (/proc/self/exe on Linux).
Result<std::filesystem::path> executable_path();

// The user's message locale as a BCP 47-like name ("de-DE"), or nullopt when it has none.
// `lookup` reads an environment variable; the real one uses getenv.
using EnvLookup = std::optional<std::string> (*)(const char* name);
std::optional<std::string> message_locale_name(EnvLookup lookup);
std::optional<std::string> message_locale_name();

// The bytes of the file at `path`. Read with the C library rather than C++ streams, whose first use
// sets up the whole locale library (a large part of the process's start-up). Errors: the C
// library's, after "Cannot read <path>".
Result<std::string> read_file(const std::filesystem::path& path);

// Parent process id of `pid`, or nullopt when unknown (/proc/<pid>/stat on Linux).
std::optional<std::uint32_t> parent_process_id(std::uint32_t pid);
std::uint32_t current_process_id();

// Ignores SIGPIPE so that writing to a vanished reader is an error, not death. No-op on Windows.
void ignore_broken_pipe_signal();

// Writes all bytes to the standard error stream (best effort, unbuffered).
void write_standard_error(std::string_view text);

// Ends the process at once with `status`, without running destructors or joining threads.
[[noreturn]] void exit_process_now(int status);

}  // namespace quorvane
