#include "popups/name_quoting.h"

#include <utf8proc.h>

#include <cstdio>

#include "popups/unicode_text.h"

namespace quorvane {
namespace {

bool is_unprintable(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    case UTF8PROC_CATEGORY_ZS:
      return cp != U' ';
    default:
      return false;
  }
}

}  // namespace

std::string quote_name(std::string_view name) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t cp = next_code_point(name, pos);
    switch (cp) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      default:
        if (is_unprintable(cp)) {
          char escape[16];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(cp));
          out += escape;
        } else {
          append_utf8(out, cp);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace quorvane
