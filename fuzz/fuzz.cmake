# libFuzzer targets for every parser of outside input. Needs clang (CC=clang CXX=clang++):
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
#         -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF
# The library is instrumented for coverage and checked by AddressSanitizer and
# UndefinedBehaviorSanitizer; each target links the fuzzer driver. scripts/ci-extra runs them.
#
# A target names the sources it needs beyond fuzz/: one is built only once every header it lists
# exists, so targets for modules that have not landed yet simply stay out of the build.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QUORVANE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

# Asio 1.22.1 looks for clang's coroutines under the pre-standard names only; clang 14 has the
# standard ones (<coroutine>, __cpp_impl_coroutine), which Asio then uses.
target_compile_definitions(asio_standalone INTERFACE ASIO_HAS_CO_AWAIT=1)

set(QUORVANE_FUZZ_SANITIZERS "address,undefined" CACHE STRING "Sanitizers for the fuzz targets")
# -fno-sanitize=function: clang 14 cannot emit that check's prologue data for coroutines that
# combine coverage instrumentation ("Cannot represent a difference across sections").
set(FUZZ_CHECKS -fsanitize=${QUORVANE_FUZZ_SANITIZERS} -fno-sanitize=function
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_compile_options(quorvane PRIVATE -fsanitize=fuzzer-no-link ${FUZZ_CHECKS})
target_link_options(chrome-quorvane PRIVATE -fsanitize=${QUORVANE_FUZZ_SANITIZERS})

set(QUORVANE_FUZZ_TARGETS)
function(quorvane_fuzzer name)
  cmake_parse_arguments(ARG "" "" "NEEDS" ${ARGN})
  foreach(header IN LISTS ARG_NEEDS)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${header})
      message(STATUS "Fuzz target ${name} skipped: src/${header} is missing")
      return()
    endif()
  endforeach()
  add_executable(${name}_fuzzer ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzzer.cc)
  target_include_directories(${name}_fuzzer PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer ${FUZZ_CHECKS})
  target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer ${FUZZ_CHECKS})
  target_link_libraries(${name}_fuzzer PRIVATE quorvane)
  set(QUORVANE_FUZZ_TARGETS ${QUORVANE_FUZZ_TARGETS} ${name} PARENT_SCOPE)
endfunction()

quorvane_fuzzer(chrome_frame NEEDS wire/chrome_frame.h)
quorvane_fuzzer(connector_line NEEDS wire/connector_message.h)
quorvane_fuzzer(json NEEDS wire/json_text.h)
quorvane_fuzzer(json_quick_reader NEEDS wire/json_quick_reader.h)
quorvane_fuzzer(settings NEEDS main/settings.h)
quorvane_fuzzer(schema_validator NEEDS mcp/tool_catalog.h mcp/schema_validator.h)
quorvane_fuzzer(scan_pattern NEEDS mcp/scan_pattern.h)
quorvane_fuzzer(host_messages NEEDS browser/extension_messages.h browser/request_checks.h mcp/tool_catalog.h)
quorvane_fuzzer(popups NEEDS popups/toolbar_request.h popups/name_quoting.h popups/unicode_text.h
  popups/extensions_menu.h popups/simulated_desktop.h)
quorvane_fuzzer(mcp_session NEEDS mcp/mcp_session.h mcp/memory_transport.h mcp/fake_browser.h
  mcp/line_splitter.h mcp/tool_server.h)

# The list of built targets, for scripts/ci-extra.
file(WRITE ${PROJECT_BINARY_DIR}/fuzz_targets.txt "")
foreach(name IN LISTS QUORVANE_FUZZ_TARGETS)
  file(APPEND ${PROJECT_BINARY_DIR}/fuzz_targets.txt "${name}\n")
endforeach()
