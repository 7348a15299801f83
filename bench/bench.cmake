# Benchmarks: scripts/bench builds this in release mode (-DQUORVANE_BENCH=ON) and prints the
# table kept in docs/performance.md.
#   quorvane_micro_bench   Google Benchmark: frame and line parsing at the message limit, schema
#                          validation of the largest attach_file argument, each beside its floor
#   bench_stubs            the C stand-ins of the end-to-end harness (bench/e2e.mjs)
#   startup_client         the C client timing whole MCP sessions against the canned C server
# A benchmark source is compiled only once every header it lists exists, so parts that measure
# modules still on their way stay out of the build until they land.
enable_language(C)
find_package(benchmark REQUIRED)

set(MICRO_BENCH_SOURCES ${PROJECT_SOURCE_DIR}/bench/parse_bench.cc)
if(EXISTS ${PROJECT_SOURCE_DIR}/src/mcp/tool_catalog.h AND
   EXISTS ${PROJECT_SOURCE_DIR}/src/mcp/schema_validator.h)
  list(APPEND MICRO_BENCH_SOURCES ${PROJECT_SOURCE_DIR}/bench/validate_bench.cc)
endif()
add_executable(quorvane_micro_bench ${MICRO_BENCH_SOURCES})
target_link_libraries(quorvane_micro_bench PRIVATE quorvane benchmark::benchmark benchmark::benchmark_main)

add_executable(bench_stubs ${PROJECT_SOURCE_DIR}/bench/bench_stubs.c)
target_compile_options(bench_stubs PRIVATE -O2)
target_link_libraries(bench_stubs PRIVATE Threads::Threads)

add_executable(startup_client ${PROJECT_SOURCE_DIR}/bench/startup_client.c)
target_compile_options(startup_client PRIVATE -O2)
