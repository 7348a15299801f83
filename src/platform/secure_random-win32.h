// Windows only: which system generator serves fill_secure_random in this process.
#pragma once

#include <string_view>

namespace quorvane {

// "ProcessPrng" (bcryptprimitives.dll, Windows 10 and later), or "BCryptGenRandom" where Windows
// does not offer it.
std::string_view secure_random_source();

}  // namespace quorvane
