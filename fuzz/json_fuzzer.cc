// The strict JSON reader behind every frame, connector line and settings file: arbitrary text must
// give a value or an error, never a crash, a stack overflow or an exception; a value's compact text
// must read back to the same text and be exactly what nlohmann's own writer gives (our writer
// takes plain strings and numbers itself); an error never repeats a secret-shaped piece of the input.
#include <string>

#include "fuzz_support.h"
#include "wire/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = parse_json(text);
  if (!value.ok()) {
    FUZZ_CHECK(value.error().kind == ErrorKind::kInvalidData ||
               value.error().kind == ErrorKind::kUnexpectedEof);
    FUZZ_CHECK(!value.error().message.empty());
    // The reader's messages must not echo the input (it may hold a secret or page content).
    FUZZ_CHECK(!fuzz::echoes_hex_run(value.error().message, text));
    return 0;
  }
  std::string compact = to_json_text(*value);
  FUZZ_CHECK(compact == value->dump(-1, ' ', false, Json::error_handler_t::replace));
  auto again = parse_json(compact);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(to_json_text(*again) == compact);
  return 0;
}
