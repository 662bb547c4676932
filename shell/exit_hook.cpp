#include "shell/exit_hook.h"

#include "shell/standard_streams.h"
#include "platform/platform.h"

namespace quorvale {

void _exit_(int status) {
  standard_streams().output.flush();
  platform::end_process(status);
}

}  // namespace quorvale
