# Writes the bytes of INPUT into OUTPUT as the constant quorvane::kToolCatalogText.
include(${CMAKE_CURRENT_LIST_DIR}/byte_array.cmake)
byte_array(${INPUT} BYTES SIZE)
file(WRITE ${OUTPUT}.tmp
"// Generated from the tool catalog at build time; do not edit.
#include <string_view>
namespace quorvane {
namespace {
constexpr char kBytes[] = {\n${BYTES}0};
}  // namespace
extern const std::string_view kToolCatalogText;
const std::string_view kToolCatalogText{kBytes, ${SIZE}};
}  // namespace quorvane
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
