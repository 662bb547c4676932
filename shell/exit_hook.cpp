#include "shell/exit_hook.h"

#include <utility>

#include "platform/platform.h"
#include "shell/standard_streams.h"

namespace quorvale {
namespace {

std::string& told_when_closing() {
  static std::string text;
  return text;
}

}  // namespace

void tell_when_closing(std::string text) {
  told_when_closing() = std::move(text);
}

void _exit_(int status) {
  // Not standard_streams(): where memory ran out before its buffers were
  // made, making them now would fail again, with nowhere to go.
  flush_standard_output();
  if (platform::console_of_its_own()) {
    std::string text = status == 0 ? told_when_closing() : std::string();
    text += "Press Enter to close this window.";
    platform::show_and_wait_for_enter(text);
  }
  platform::end_process(status);
}

}  // namespace quorvale
