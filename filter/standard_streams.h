// The process's standard input and output, as the one buffered line input and
// the one buffered output that the shell and the filter share: the shell reads
// the command line from the same buffer the filter then reads on from.
#pragma once

#include "filter/line_input.h"
#include "filter/line_output.h"

namespace quorvale {

struct StandardStreams {
  DescriptorSource input_source{0};
  DescriptorSink output_sink{1};
  LineInput input{input_source};
  LineOutput output{output_sink};
};

StandardStreams& standard_streams();

// Writes `text` on standard error at once, unbuffered. A failure there has
// nowhere to be reported and is ignored.
void write_standard_error(std::string_view text);

}  // namespace quorvale
