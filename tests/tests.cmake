# Black-box tests written in JavaScript (node's test runner): one ctest entry per file, each given
# the path of the built executable. They drive the real executable with the official MCP SDK client
# and scripted peers; they need `npm ci` in tests/node (scripts/test does it).
find_program(NODE_EXECUTABLE node)
file(GLOB NODE_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/node/*.test.mjs)
if(NODE_EXECUTABLE AND NODE_TESTS)
  foreach(test_file IN LISTS NODE_TESTS)
    get_filename_component(test_name ${test_file} NAME_WE)
    add_test(NAME node.${test_name}
      COMMAND ${NODE_EXECUTABLE} --test ${test_file}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/node)
    set_tests_properties(node.${test_name} PROPERTIES
      ENVIRONMENT "QUORVANE_EXE=$<TARGET_FILE:chrome-quorvane>"
      TIMEOUT 300)
  endforeach()
endif()

# The companion extension, checked without a build step: its JSDoc types against @types/chrome
# (tsc --checkJs) and ESLint's recommended rules; both tools come from tests/node's lockfile.
set(EXTENSION_CHECK_DIR ${PROJECT_SOURCE_DIR}/tests/node/extension-check)
if(NODE_EXECUTABLE)
  add_test(NAME extension.typecheck
    COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/node/node_modules/typescript/bin/tsc
      -p ${EXTENSION_CHECK_DIR}/tsconfig.json)
  add_test(NAME extension.lint
    COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/node/node_modules/eslint/bin/eslint.js
      -c ${EXTENSION_CHECK_DIR}/eslint.config.mjs --max-warnings 0 .
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/extension)
endif()

# The README and the pages under docs name files and code; a dead one fails the test. The second entry shows on
# a small page (tests/doc_paths) that each kind of dead reference is caught: the output must hold
# the lines of expected.txt, in order.
add_test(NAME docs.paths
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-doc-paths README.md docs/architecture.md docs/performance.md docs/tools.md
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
add_test(NAME docs.paths_catch_dead
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-doc-paths tests/doc_paths/fixture.md
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
file(STRINGS ${PROJECT_SOURCE_DIR}/tests/doc_paths/expected.txt doc_paths_expected)
list(TRANSFORM doc_paths_expected REPLACE "([][.*+?^$()|\\])" "\\\\\\1")
list(JOIN doc_paths_expected "\n[^\n]*" doc_paths_regex)
set_tests_properties(docs.paths_catch_dead PROPERTIES
  PASS_REGULAR_EXPRESSION "^[^\n]*${doc_paths_regex}")
