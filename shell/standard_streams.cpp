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
  StandardStreams streams{input, output};
};

}  // namespace

StandardStreams& standard_streams() {
  static Descriptors descriptors;
  return descriptors.streams;
}

bool close_standard_output(int& error) {
  // A descriptor that was never open has lost nothing: had anything been
  // written to it, that write would have failed already.
  return platform::close_checked(1, error) || error == EBADF;
}

void write_standard_error(std::string_view text) {
  int error = 0;
  platform::write_all(2, text.data(), text.size(), error);
}

}  // namespace quorvale
