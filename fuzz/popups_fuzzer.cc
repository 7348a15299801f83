// What the popup driver reads from outside: the extension's toolbar request (names, buttons,
// texts, time budgets), the names Chrome shows in its Extensions menu, and the text it quotes back
// into messages. Nothing may crash; the documented properties must hold for any input.
//
// Input: [mode] then bytes. Mode % 3 == 0: the bytes are a JSON payload for the toolbar request.
// Mode % 3 == 1: the bytes are a name to quote and to run through the Unicode helpers.
// Mode % 3 == 2: the bytes are "<menu entry name>\0<requested name>" for the name matching.
#include <string>

#include "fuzz_support.h"
#include "popups/extensions_menu.h"
#include "popups/name_quoting.h"
#include "popups/simulated_clock.h"
#include "popups/simulated_desktop.h"
#include "popups/toolbar_request.h"
#include "popups/unicode_text.h"

namespace quorvane {
namespace {

void check_request(std::string_view text) {
  auto payload = parse_json(text);
  if (!payload.ok()) return;
  auto request = read_toolbar_request(*payload);
  if (!request.ok()) {
    FUZZ_CHECK(!request.error().message.empty());
    FUZZ_CHECK(!fuzz::echoes_hex_run(request.error().message, text));
    return;
  }
  FUZZ_CHECK(request->size() == 1 || request->size() == 2);
  for (const auto& extension : *request) {
    FUZZ_CHECK(!trim_white_space(extension.name).empty());
    auto budget = result_budget(extension).count();
    FUZZ_CHECK(budget >= 1000 && budget <= 15000);
  }
  if (request->size() == 2) {
    FUZZ_CHECK(to_lower_full(trim_white_space((*request)[0].name)) !=
               to_lower_full(trim_white_space((*request)[1].name)));
  }
}

void check_text(std::string_view text) {
  std::string quoted = quote_name(text);
  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  for (unsigned char c : quoted) FUZZ_CHECK(c >= 0x20 && c != 0x7F);  // controls are escaped
  // The quoted text is well-formed UTF-8: decoding it finds a replacement character only when
  // decoding the input did (invalid bytes are read as U+FFFD).
  bool input_replaced = false;
  for (std::size_t pos = 0; pos < text.size();) input_replaced |= next_code_point(text, pos) == 0xFFFD;
  for (std::size_t pos = 0; pos < quoted.size();) {
    FUZZ_CHECK(next_code_point(quoted, pos) != 0xFFFD || input_replaced);
  }

  std::string_view trimmed = trim_white_space(text);
  FUZZ_CHECK(trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size());
  FUZZ_CHECK(trim_white_space(trimmed) == trimmed);
  std::size_t points = count_code_points(text);
  FUZZ_CHECK(count_code_points(truncate_code_points(text, points / 2)) == points / 2);
  FUZZ_CHECK(count_code_points(to_lower_full(text)) >= points);  // lower-casing never merges
}

void check_matching(std::string_view input) {
  std::size_t split = input.find('\0');
  if (split == std::string_view::npos) return;
  std::string entry(input.substr(0, split));
  std::string_view name = input.substr(split + 1);
  SimulatedClock clock;
  SimulatedDesktop desktop(clock);
  WindowId window = desktop.add_window(SimulatedWindow{});
  SimulatedElement button;
  button.type = ControlType::kButton;
  button.name = entry;
  ElementId element = desktop.add_element(desktop.root_of(window), button);
  bool matches = entry_name_matches(desktop, element, name);
  if (entry == name) FUZZ_CHECK(matches);
  if (matches) FUZZ_CHECK(std::string_view(entry).starts_with(name));
}

}  // namespace
}  // namespace quorvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  switch (fuzz::take_byte(input) % 3) {
    case 0: check_request(input); break;
    case 1: check_text(input); break;
    default: check_matching(input); break;
  }
  return 0;
}
