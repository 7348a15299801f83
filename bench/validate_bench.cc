// The argument check of the largest call an agent can make: attach_file with a 160000-character
// base64 file and every other member at its maximum, through the catalog's compiled validator.
// Floor: one pass over the base64 string checking its alphabet, the least work any validator of
// that schema must do (the other members are short, and a byte length within maxLength needs no
// count of code points).
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "mcp/tool_catalog.h"

namespace quorvane {
namespace {

Json largest_attach_file_arguments() {
  std::string base64(160000, 'A');
  for (std::size_t i = 0; i < base64.size(); ++i) {
    base64[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7) % 64];
  }
  base64.replace(base64.size() - 2, 2, "==");
  return Json{{"spaceId", "0f8fad5b-d9cb-469f-a165-70867728950e"},
              {"tabId", 9007199254740991LL},
              {"locator",
               {{"frame", "0.1.2.3.4.5.6.7.8.9.10.11.12"},
                {"role", std::string(50, 'r')},
                {"name", std::string(180, 'n')},
                {"css", std::string(300, 'c')}}},
              {"filename", std::string(146, 'f') + ".png"},
              {"base64", base64},
              {"mime", std::string(100, 'm')}};
}

void BM_AttachFileValidation(benchmark::State& state) {
  auto catalog = ToolCatalog::load();
  if (!catalog.ok()) {
    state.SkipWithError(catalog.error().message.c_str());
    return;
  }
  const SchemaValidator* validator = (*catalog)->validator("attach_file");
  Json arguments = largest_attach_file_arguments();
  for (auto _ : state) {
    bool valid = validator->validate(arguments);
    if (!valid) state.SkipWithError("the largest attach_file argument was refused");
    benchmark::DoNotOptimize(valid);
  }
  state.SetBytesProcessed(state.iterations() * 160000);
}
BENCHMARK(BM_AttachFileValidation);

void BM_AttachFileValidationFloor_Scan(benchmark::State& state) {
  Json arguments = largest_attach_file_arguments();
  std::array<bool, 256> alphabet{};
  for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=")) {
    alphabet[static_cast<unsigned char>(c)] = true;
  }
  const std::string& base64 = arguments["base64"].get_ref<const std::string&>();
  for (auto _ : state) {
    // Sixteen table lookups per step, with no early exit: the cheapest way to look at every byte.
    const auto* bytes = reinterpret_cast<const unsigned char*>(base64.data());
    bool ok = true;
    std::size_t at = 0;
    for (; at + 16 <= base64.size(); at += 16) {
      for (std::size_t i = 0; i < 16; ++i) ok &= alphabet[bytes[at + i]];
    }
    for (; at < base64.size(); ++at) ok &= alphabet[bytes[at]];
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * 160000);
}
BENCHMARK(BM_AttachFileValidationFloor_Scan);

}  // namespace
}  // namespace quorvane
