#include "mcp/uri_syntax.h"

#include <string>

namespace quorvane {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool is_sub_delim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// True when every character of `text` is in `allowed` or starts a valid %XX escape.
template <class Allowed>
bool all_chars(std::string_view text, Allowed allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size()) return false;
      if (!is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
      i += 2;
    } else if (!allowed(text[i])) {
      return false;
    }
  }
  return true;
}

bool is_pchar(char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@'; }

bool is_dec_octet(std::string_view s) {
  if (s.empty() || s.size() > 3) return false;
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  if (s.size() > 1 && s[0] == '0') return false;
  return std::stoi(std::string(s)) <= 255;
}

bool is_ipv4(std::string_view s) {
  for (int part = 0; part < 4; ++part) {
    std::size_t dot = s.find('.');
    std::string_view octet = part < 3 ? s.substr(0, dot) : s;
    if ((part < 3 && dot == std::string_view::npos) || !is_dec_octet(octet)) return false;
    if (part < 3) s.remove_prefix(dot + 1);
  }
  return true;
}

bool is_h16(std::string_view s) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s) {
    if (!is_hex(c)) return false;
  }
  return true;
}

// Counts the 16-bit pieces of one side of an IPv6 address ("1:2:3" -> 3); the last piece of the
// right side may be an IPv4 address (two pieces). -1 when malformed.
int ipv6_pieces(std::string_view s, bool may_end_in_ipv4) {
  if (s.empty()) return 0;
  int pieces = 0;
  while (true) {
    std::size_t colon = s.find(':');
    std::string_view piece = s.substr(0, colon);
    if (colon == std::string_view::npos) {
      if (is_h16(piece)) return pieces + 1;
      if (may_end_in_ipv4 && is_ipv4(piece)) return pieces + 2;
      return -1;
    }
    if (!is_h16(piece)) return -1;
    ++pieces;
    s.remove_prefix(colon + 1);
  }
}

bool is_ipv6(std::string_view s) {
  std::size_t gap = s.find("::");
  if (gap == std::string_view::npos) return ipv6_pieces(s, true) == 8;
  std::string_view left = s.substr(0, gap);
  std::string_view right = s.substr(gap + 2);
  if (right.find("::") != std::string_view::npos) return false;
  int l = ipv6_pieces(left, false);
  int r = ipv6_pieces(right, true);
  return l >= 0 && r >= 0 && l + r <= 7;
}

bool is_ipvfuture(std::string_view s) {
  if (s.size() < 4 || (s[0] != 'v' && s[0] != 'V')) return false;
  std::size_t dot = s.find('.');
  if (dot == std::string_view::npos || dot < 2) return false;
  for (char c : s.substr(1, dot - 1)) {
    if (!is_hex(c)) return false;
  }
  std::string_view rest = s.substr(dot + 1);
  if (rest.empty()) return false;
  for (char c : rest) {
    if (!is_unreserved(c) && !is_sub_delim(c) && c != ':') return false;
  }
  return true;
}

bool is_authority(std::string_view authority) {
  std::size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    bool userinfo_ok = all_chars(authority.substr(0, at),
                                 [](char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':'; });
    if (!userinfo_ok) return false;
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view literal = authority.substr(1, close - 1);
    if (!is_ipv6(literal) && !is_ipvfuture(literal)) return false;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return false;
    if (!after.empty()) port = after.substr(1);
  } else {
    std::size_t colon = authority.find(':');
    std::string_view host = authority.substr(0, colon);
    if (!all_chars(host, [](char c) { return is_unreserved(c) || is_sub_delim(c); })) return false;
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  for (char c : port) {
    if (!is_digit(c)) return false;
  }
  return true;
}

}  // namespace

bool is_uri(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return false;
  for (char c : text.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  std::string_view rest = text.substr(colon + 1);
  auto query_char = [](char c) { return is_pchar(c) || c == '/' || c == '?'; };
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    if (!all_chars(rest.substr(hash + 1), query_char)) return false;
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    if (!all_chars(rest.substr(question + 1), query_char)) return false;
    rest = rest.substr(0, question);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    if (!is_authority(rest.substr(0, slash))) return false;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  // path-abempty, path-absolute (not starting "//", handled above), path-rootless or path-empty.
  return all_chars(rest, [](char c) { return is_pchar(c) || c == '/'; });
}

}  // namespace quorvane
