// Standard input and output of the process: descriptors 0 and 1 behind the
// buffers that the shell and the filter share.
#include "filter/standard_streams.h"

#include <cerrno>

#include "platform/platform.h"
#include "shell/descriptor_io.h"

namespace quorvale {
namespace {

struct Descriptors {
  DescriptorSource input_source{0};
  DescriptorSink output_sink{1};
  LineInput input{input_source};
  LineOutput output{output_sink};
  StandardStreams streams{input, output, output_sink};
};

// Standard input read at any offset.
class InputFile final : public FileSource {
 public:
  ReadResult read_at(char* buffer, std::size_t capacity,
                     std::uint64_t offset) override {
    int error = 0;
    long got = platform::read_at(0, buffer, capacity, offset, error);
    if (got < 0) return ReadResult::failed(Status::system_error(error));
    return ReadResult::bytes(static_cast<std::size_t>(got));
  }
};

}  // namespace

StandardStreams& standard_streams() {
  static Descriptors descriptors;
  return descriptors.streams;
}

FileSource* standard_input_file(std::uint64_t& size, std::uint64_t& position) {
  static InputFile file;
  return platform::regular_file(0, size, position) ? &file : nullptr;
}

bool standard_input_is_pipe() {
  return platform::identify(0).kind == platform::FileIdentity::Kind::kPipe;
}

void widen_standard_pipes() {
  constexpr std::size_t kPipeBuffer = std::size_t{1} << 20;
  platform::widen_pipe(0, kPipeBuffer);
  platform::widen_pipe(1, kPipeBuffer);
}

bool standard_output_is_terminal() { return platform::is_terminal(1); }

unsigned usable_processors() { return platform::usable_processors(); }

void prepare_threads(std::size_t stack_size) {
  platform::prepare_threads(stack_size);
}

Status close_standard_output() {
  // A descriptor that was never open has lost nothing: had anything been
  // written to it, that write would have failed already.
  int error = 0;
  if (platform::close_checked(1, error) || error == EBADF) return {};
  return Status::system_error(error);
}

std::string error_text(Status error) {
  return platform::error_text(error.code());
}

void write_standard_error(std::string_view text) {
  int error = 0;
  platform::write_all(2, text.data(), text.size(), error);
}

}  // namespace quorvale
