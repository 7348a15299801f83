# Windows specifics of the build (included last by CMakeLists.txt when targeting Windows).
#   - the Windows API level and wide-character API of the platform files (src/platform/*-win32.cc)
#   - the system libraries they import
#   - the test binary: the suites that drive POSIX facilities directly (Unix sockets, the
#     rendezvous directory, ICU as a reference) stay POSIX-only; the Windows suites are the
#     *_test-win32.cc files.
target_compile_definitions(quorvane PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
  WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(quorvane PUBLIC ws2_32 mswsock bcrypt ole32 oleaut32 uuid)
# Asio infers thread support from macros that mingw-w64 sets unevenly: with -pthread it leaves
# _REENTRANT undefined (Asio then builds without threads and every thread start fails with
# "operation not supported"), and _POSIX_THREADS is defined only in translation units that
# included <pthread.h> (Asio would pick win_thread in some and posix_thread in others). One
# explicit choice for every translation unit:
target_compile_definitions(asio_standalone INTERFACE ASIO_HAS_THREADS=1 ASIO_HAS_PTHREADS=1)
# Asio's completion-port code trips GCC's warnings about casts between function types.
target_compile_options(quorvane PUBLIC -Wno-cast-function-type)

if(TARGET quorvane_tests)
  set(posix_only_tests
    browser/host_popups_test.cc
    browser/host_reliability_test.cc
    browser/native_host_test.cc
    browser/pipe_client_test.cc
    popups/unicode_text_test.cc)
  get_target_property(test_sources quorvane_tests SOURCES)
  foreach(test IN LISTS posix_only_tests)
    list(REMOVE_ITEM test_sources ${PROJECT_SOURCE_DIR}/src/${test})
  endforeach()
  set_property(TARGET quorvane_tests PROPERTY SOURCES ${test_sources})
endif()
