// URI syntax per RFC 3986, for the JSON Schema format "uri".
#pragma once

#include <string_view>

namespace quorvane {

// True when `text` is a URI: scheme ":" hier-part [ "?" query ] [ "#" fragment ], ASCII only, with
// a valid authority (userinfo, reg-name, IPv4, IPv6 or IPvFuture host, digits-only port) when the
// hier-part starts with "//", and well-formed percent escapes. Relative references ("example.com",
// "/path") are not URIs.
bool is_uri(std::string_view text);

}  // namespace quorvane
