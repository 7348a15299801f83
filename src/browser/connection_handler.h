// One agent connection: read its one request (within the read limit), check the secret, version
// and capability, relay it to the extension, and write at most one answer. Toolbar inspections
// also run the popup driver between the extension's response and the answer.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>

#include "browser/host_state.h"
#include "platform/pipe_listener.h"

namespace quorvane {

// Started by the accept loop for every accepted connection; `permit` is one connection permit,
// returned when the handler ends. Reports nothing to anyone; the connection closes when it ends.
asio::awaitable<void> handle_connection(std::shared_ptr<HostState> state, PipeStream stream,
                                        PermitPool::Permit permit);

}  // namespace quorvane
