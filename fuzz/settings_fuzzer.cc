// connection.json as the installer (or anyone) left it: any text gives settings that passed every
// check, or an error that never repeats the file's content (it holds the secret).
#include <string>

#include "fuzz_support.h"
#include "main/settings.h"

namespace {

bool lowercase_hex(const std::string& text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = parse_settings(text);
  if (settings.ok()) {
    FUZZ_CHECK(lowercase_hex(settings->channel, 40));
    FUZZ_CHECK(lowercase_hex(settings->secret, 64));
    FUZZ_CHECK(pipe_name(settings->channel).size() == 63);
    return 0;
  }
  const std::string& message = settings.error().message;
  FUZZ_CHECK(!message.empty());
  FUZZ_CHECK(!fuzz::echoes_hex_run(message, text));
  return 0;
}
