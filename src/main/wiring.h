// The composition root's two halves: each builds the real collaborators of one process mode and
// runs it with the loaded settings until it ends.
#pragma once

#include <asio/awaitable.hpp>

#include "main/settings.h"
#include "platform/runtime.h"
#include "wire/error.h"

namespace quorvane {

asio::awaitable<Status> run_mcp_server_mode(Runtime& runtime, const Settings& settings);
asio::awaitable<Status> run_native_host_mode(Runtime& runtime, const Settings& settings);

}  // namespace quorvane
