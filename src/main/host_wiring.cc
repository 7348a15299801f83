#include "main/wiring.h"

namespace quorvane {

asio::awaitable<Status> run_native_host_mode(Runtime&, const Settings&) {
  co_return make_error(ErrorKind::kOther, "The native host is not available in this build.");
}

}  // namespace quorvane
