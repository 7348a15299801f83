# The tool reference docs/tools.md is generated from the tool catalog and the tool notes
# (src/mcp/tool_docs.json: returns, extension support, parameter descriptions):
#   cmake --build build --target tools-doc
# A test in quorvane_tests fails when the committed file differs from the rendering.
add_executable(gen_tools_doc EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tools/gen_tools_doc.cc)
target_link_libraries(gen_tools_doc PRIVATE quorvane)
add_custom_target(tools-doc
  COMMAND gen_tools_doc ${PROJECT_SOURCE_DIR}/src/mcp/tool_docs.json ${PROJECT_SOURCE_DIR}/docs/tools.md
  DEPENDS gen_tools_doc ${PROJECT_SOURCE_DIR}/src/mcp/tool_docs.json
  COMMENT "Regenerating docs/tools.md from the tool catalog and notes"
  VERBATIM)
