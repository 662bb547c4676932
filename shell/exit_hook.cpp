#include "shell/exit_hook.h"

#include "shell/standard_streams.h"
#include "platform/platform.h"

namespace quorvale {

void _exit_(int status) {
  // Not standard_streams(): where memory ran out before its buffers were
  // made, making them now would fail again, with nowhere to go.
  flush_standard_output();
  platform::end_process(status);
}

}  // namespace quorvale
