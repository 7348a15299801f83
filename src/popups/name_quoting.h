// A name written for a message as a quoted string: enclosed in double quotes, with a backslash in
// front of a double quote or a backslash, \t \r \n for tab, carriage return and line feed, and
// \u{hex} for any other control, format, separator (but the space), surrogate, private-use or
// unassigned code point.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

std::string quote_name(std::string_view name);

}  // namespace quorvane
