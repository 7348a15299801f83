# Writes the tool list that `tools/list` answers, as the server writes it, into OUTPUT as the
# constant quorvane::kListedToolsText, so that a session never parses the catalog to list its tools,
# and each tool's input schema (a piece of that text) as quorvane::kToolSchemaTexts, so that a
# tool call compiles its validator from its own schema alone.
#
# The text is the catalog INPUT in compact JSON: each tool keeps only the MCP tool members and its
# annotations only the MCP hints (the same lists as ToolCatalog's listed form), and every object
# lists its members in ascending byte order, as nlohmann::json writes them. A test compares it
# with the text written from the loaded catalog. Runs on the build machine (cmake -P), so a cross
# build produces it the same way.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/byte_array.cmake)
set(TOOL_MEMBERS name title description inputSchema outputSchema annotations icons _meta)
set(ANNOTATION_MEMBERS title readOnlyHint destructiveHint idempotentHint openWorldHint)

string(ASCII 8 BACKSPACE)
string(ASCII 12 FORM_FEED)
set(CONTROL_CHARACTERS "")
foreach(code RANGE 1 31)
  string(ASCII ${code} character)
  string(APPEND CONTROL_CHARACTERS "${character}")
endforeach()

# A JSON string literal holding `value`.
function(json_string value out)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "${BACKSPACE}" "\\b" value "${value}")
  string(REPLACE "${FORM_FEED}" "\\f" value "${value}")
  if(value MATCHES "[${CONTROL_CHARACTERS}]")
    message(FATAL_ERROR "Tool catalog: a string holds a control character this step does not write.")
  endif()
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# The compact text of member or element `key` of the container `json` (a JSON text). `kept`
# names the members to keep when the value is an object; empty keeps them all.
function(compact_member json key kept out)
  string(JSON type TYPE "${json}" "${key}")
  string(JSON value GET "${json}" "${key}")
  if(type STREQUAL "OBJECT")
    compact_object("${value}" "${kept}" text)
  elseif(type STREQUAL "ARRAY")
    compact_array("${value}" text)
  elseif(type STREQUAL "STRING")
    json_string("${value}" text)
  elseif(type STREQUAL "NUMBER")
    if(NOT value MATCHES "^-?(0|[1-9][0-9]*)$")
      message(FATAL_ERROR "Tool catalog: the number ${value} is not an integer, which this step does not write.")
    endif()
    set(text "${value}")
  elseif(type STREQUAL "BOOLEAN")
    if(value)
      set(text "true")
    else()
      set(text "false")
    endif()
  else()
    set(text "null")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(compact_array json out)
  string(JSON length LENGTH "${json}")
  set(text "")
  if(length GREATER 0)
    math(EXPR last "${length} - 1")
    foreach(index RANGE ${last})
      compact_member("${json}" ${index} "" element)
      if(index GREATER 0)
        string(APPEND text ",")
      endif()
      string(APPEND text "${element}")
    endforeach()
  endif()
  set(${out} "[${text}]" PARENT_SCOPE)
endfunction()

function(compact_object json kept out)
  string(JSON length LENGTH "${json}")
  set(names "")
  if(length GREATER 0)
    math(EXPR last "${length} - 1")
    foreach(index RANGE ${last})
      string(JSON name MEMBER "${json}" ${index})
      if(name MATCHES "[][;\\\\]")
        message(FATAL_ERROR "Tool catalog: the member name ${name} is not one this step can sort.")
      endif()
      if(NOT kept OR name IN_LIST kept)
        list(APPEND names "${name}")
      endif()
    endforeach()
  endif()
  list(SORT names COMPARE STRING CASE SENSITIVE)
  set(text "")
  foreach(name IN LISTS names)
    set(member_kept "")
    if(kept AND name STREQUAL "annotations")
      set(member_kept "${ANNOTATION_MEMBERS}")
    endif()
    compact_member("${json}" "${name}" "${member_kept}" value)
    json_string("${name}" quoted)
    if(NOT text STREQUAL "")
      string(APPEND text ",")
    endif()
    string(APPEND text "${quoted}:${value}")
  endforeach()
  set(${out} "{${text}}" PARENT_SCOPE)
endfunction()

file(READ ${INPUT} CATALOG)
string(JSON TOOL_COUNT LENGTH "${CATALOG}")
set(LISTED "")
set(SCHEMAS "")
math(EXPR LAST_TOOL "${TOOL_COUNT} - 1")
foreach(index RANGE ${LAST_TOOL})
  string(JSON type TYPE "${CATALOG}" ${index})
  if(NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "Tool catalog: entry ${index} is not an object.")
  endif()
  compact_member("${CATALOG}" ${index} "${TOOL_MEMBERS}" tool)
  if(index GREATER 0)
    string(APPEND LISTED ",")
  endif()
  string(LENGTH "[${LISTED}" tool_start)
  string(APPEND LISTED "${tool}")
  # The tool's input schema, as a piece of the listed text: its offset and length.
  string(JSON name GET "${CATALOG}" ${index} name)
  if(NOT name MATCHES "^[A-Za-z0-9_]+$")
    message(FATAL_ERROR "Tool catalog: the tool name ${name} is not one this step writes.")
  endif()
  string(JSON entry GET "${CATALOG}" ${index})
  compact_member("${entry}" inputSchema "" schema)
  string(FIND "${tool}" "\"inputSchema\":${schema}" at)
  if(at LESS 0)
    message(FATAL_ERROR "Tool catalog: tool ${name} has no input schema.")
  endif()
  string(LENGTH "\"inputSchema\":" key_length)
  string(LENGTH "${schema}" schema_length)
  math(EXPR schema_start "${tool_start} + ${at} + ${key_length}")
  string(APPEND SCHEMAS "    {\"${name}\", {kBytes + ${schema_start}, ${schema_length}}},\n")
endforeach()
set(LISTED "[${LISTED}]")

# Bytes rather than a string literal, as for the catalog text (no literal-length limit applies);
# the text goes through a file because CMake reads bytes as hex only from a file.
file(WRITE ${OUTPUT}.txt "${LISTED}")
byte_array(${OUTPUT}.txt BYTES SIZE)
file(WRITE ${OUTPUT}.tmp
"// Generated from the tool catalog at build time; do not edit.
#include \"mcp/tool_catalog.h\"
namespace quorvane {
namespace {
constexpr char kBytes[] = {\n${BYTES}0};
constexpr ToolSchemaText kSchemas[] = {
${SCHEMAS}};
}  // namespace
const std::string_view kListedToolsText{kBytes, ${SIZE}};
const std::span<const ToolSchemaText> kToolSchemaTexts{kSchemas};
}  // namespace quorvane
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
