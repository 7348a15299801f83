# Writes the bytes of INPUT into OUTPUT as the constant quorvane::kToolCatalogText.
# A byte array rather than a string literal keeps every compiler's literal-length limit out of play.
file(READ ${INPUT} HEX HEX)
string(LENGTH "${HEX}" HEX_LENGTH)
math(EXPR SIZE "${HEX_LENGTH} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BYTES "${HEX}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" BYTES "${BYTES}")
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
