// Standard input and output of the process: descriptors 0 and 1 behind the
// buffers that the shell and the filter share.
#include "shell/standard_streams.h"

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"
#include "shell/descriptor_io.h"

namespace quorvale {
namespace {

// What the filter asks of descriptors 0 and 1, asked of the system.
class DescriptorEnv final : public StreamEnv {
 public:
  explicit DescriptorEnv(DescriptorSink& output) : output_(output) {}

  bool input_file(std::uint64_t& left) override {
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    if (!platform::regular_file(0, size, position)) return false;
    left = size > position ? size - position : 0;
    return true;
  }

  bool input_is_pipe() override {
    return platform::identify(0).kind == platform::FileIdentity::Kind::kPipe;
  }

  bool input_ready(int milliseconds) override {
    return platform::wait_for_input(0, milliseconds);
  }

  void widen_pipes() override {
    constexpr std::size_t kPipeBuffer = std::size_t{1} << 20;
    platform::widen_pipe(0, kPipeBuffer);
    platform::widen_pipe(1, kPipeBuffer);
  }

  bool output_is_terminal() override { return platform::is_terminal(1); }

  unsigned usable_processors() override {
    return platform::usable_processors();
  }

  // The room is reserved a step at a time ahead of the writes, so that a
  // run killed at once (SIGKILL: nothing can give room back) keeps at most
  // a step beyond what it wrote.
  bool reserve_output(std::uint64_t size) override {
    constexpr std::uint64_t kStep = std::uint64_t{64} << 20;
    std::uint64_t first = std::min(size, kStep);
    if (!platform::reserve_room(1, first)) return false;
    output_.reserve_ahead(first, size, kStep);
    return true;
  }

  void release_unused_output() override { platform::release_unused_room(1); }

  void prepare_threads(std::size_t stack_size) override {
    platform::prepare_threads(stack_size);
  }

 private:
  DescriptorSink& output_;
};

struct Descriptors {
  DescriptorSource input_source{0};
  DescriptorSink output_sink{1};
  LineInput input{input_source};
  LineOutput output{output_sink};
  DescriptorEnv env{output_sink};
  StandardStreams streams{input, output, output_sink, env};
};

// The streams once made; null until then.
Descriptors* made = nullptr;

}  // namespace

StandardStreams& standard_streams() {
  static Descriptors descriptors;
  made = &descriptors;
  return descriptors.streams;
}

void flush_standard_output() {
  if (made != nullptr) made->output.flush();
}

Status close_standard_output() {
  // A descriptor that was never open has lost nothing: had anything been
  // written to it, that write would have failed already.
  int error = 0;
  if (platform::close_checked(1, error) || error == EBADF) return {};
  return Status::system_error(error);
}

bool standard_error_shares_output() {
  platform::FileIdentity output = platform::identify(1);
  platform::FileIdentity error = platform::identify(2);
  return output.kind != platform::FileIdentity::Kind::kOther &&
         output.kind == error.kind && output.device == error.device &&
         output.index == error.index;
}

void write_standard_error(std::string_view text) {
  int error = 0;
  platform::write_message(2, text, error);
}

std::string error_text(Status error) {
  return platform::error_text(error.code());
}

}  // namespace quorvale
