# Windows specifics of the build (included last by CMakeLists.txt when targeting Windows).
#   - the Windows API level and wide-character API of the platform files (src/platform/*-win32.cc)
#   - the system libraries they import
#   - the application manifest, embedded in the executable and the test binary alike
#   - the test binary: the suites that drive POSIX facilities directly (Unix sockets, the
#     rendezvous directory, ICU as a reference) stay POSIX-only; the Windows suites are the
#     *_test-win32.cc files in src/platform.
target_compile_definitions(quorvane PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
  WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(quorvane PUBLIC ws2_32 mswsock bcrypt ole32 oleaut32 uuid)
# Asio infers thread support from macros that mingw-w64 sets unevenly: with -pthread it leaves
# _REENTRANT undefined (Asio then builds without threads and every thread start fails with
# "operation not supported"), and _POSIX_THREADS is defined only in translation units that
# included <pthread.h> (Asio would pick win_thread in some and posix_thread in others). One
# explicit choice for every translation unit:
target_compile_definitions(asio_standalone INTERFACE ASIO_HAS_THREADS=1 ASIO_HAS_PTHREADS=1)
# The application manifest (src/main/chrome-quorvane.manifest) through windres: per-monitor DPI
# awareness, UTF-8 as the active code page, long paths, no elevation. The test binary carries it
# too, so that the desktop tests run in the executable's coordinate space.
enable_language(RC)
set(QUORVANE_RESOURCES ${PROJECT_SOURCE_DIR}/src/main/chrome-quorvane.rc)
set_property(SOURCE ${QUORVANE_RESOURCES} APPEND PROPERTY OBJECT_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/main/chrome-quorvane.manifest)
target_sources(chrome-quorvane PRIVATE ${QUORVANE_RESOURCES})
if(TARGET quorvane_tests)
  target_sources(quorvane_tests PRIVATE ${QUORVANE_RESOURCES})
endif()
# Asio's completion-port code trips GCC's warnings about casts between function types.
target_compile_options(quorvane PUBLIC -Wno-cast-function-type)

if(TARGET quorvane_tests)
  # The installer test's stand-in for Windows PowerShell, which Wine lacks (tests/windows).
  add_executable(powershell-standin ${PROJECT_SOURCE_DIR}/tests/windows/powershell_standin.cc)
  target_link_libraries(powershell-standin PRIVATE quorvane)
  add_dependencies(quorvane_tests powershell-standin)
  # Checks that need a real Windows machine, run by the hosted Windows job (tests/windows).
  add_executable(windows-runner-checks ${PROJECT_SOURCE_DIR}/tests/windows/runner_checks.cc
    ${QUORVANE_RESOURCES})
  target_link_libraries(windows-runner-checks PRIVATE quorvane GTest::gtest)
  target_compile_definitions(windows-runner-checks PRIVATE
    QUORVANE_EXE="$<TARGET_FILE:chrome-quorvane>")
  # A suite is POSIX-only when it includes one of these: the host test harness (Unix sockets and
  # poll), the rendezvous directory, or ICU (the reference of the lower-case mapping tests).
  set(posix_only_includes "browser/host_test_harness\\.h|platform/rendezvous\\.h|<unicode/|<poll\\.h>|<sys/")
  get_target_property(test_sources quorvane_tests SOURCES)
  set(windows_test_sources)
  foreach(test IN LISTS test_sources)
    file(STRINGS ${test} posix_includes REGEX "^#include .*(${posix_only_includes})")
    if(NOT posix_includes)
      list(APPEND windows_test_sources ${test})
    endif()
  endforeach()
  set_property(TARGET quorvane_tests PROPERTY SOURCES ${windows_test_sources})
endif()
