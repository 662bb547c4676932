// The filter's core in memory, without descriptors: how many lines a second
// the line input, the parser and the whole record loop take. Reads the GEDCOM
// file named by QUORVALE_BENCH_INPUT (made by gen_gedcom) once, up front.
//
// Usage: QUORVALE_BENCH_INPUT=big.ged core_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "filter/ged_syntax.h"
#include "filter/line_input.h"
#include "filter/line_output.h"
#include "filter/record_loop.h"

namespace {

// Loads the file on the first call and gives later callers the same string. The static lives until
// the program ends, so a MemorySource may keep a reference to it.
const std::string& input() {
  static const std::string bytes = [] {
    const char* path = std::getenv("QUORVALE_BENCH_INPUT");
    if (path == nullptr) {
      std::fputs("core_bench: set QUORVALE_BENCH_INPUT to a GEDCOM file\n",
                 stderr);
      std::exit(2);
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream all;
    all << file.rdbuf();
    return all.str();
  }();
  return bytes;
}

// Hands out the input as read() would: copied into the caller's buffer.
class MemorySource final : public quorvale::ByteSource {
 public:
  explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
  quorvale::ReadResult read(char* buffer, std::size_t capacity) override {
    // With 10 bytes left and a capacity of 64, n is 10; once at_ has reached the end, n is 0. at_
    // never passes the size, so the subtraction cannot wrap.
    std::size_t n = std::min(capacity, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return quorvale::ReadResult::bytes(n);
  }

 private:
  const std::string& bytes_;
  // Only moves forward, so each pass over the input needs a MemorySource of its own.
  std::size_t at_ = 0;
};

// Takes everything and keeps nothing but the count.
class NullSink final : public quorvale::ByteSink {
 public:
  quorvale::Status write(const char*, std::size_t size) override {
    bytes += size;
    return {};
  }
  std::size_t bytes = 0;
};

// `lines` is the count of a single pass, so it is multiplied by the iterations here; kIsRate then
// divides the total by the elapsed time.
void report(benchmark::State& state, std::size_t lines) {
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * input().size()));
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines * state.iterations()),
                         benchmark::Counter::kIsRate);
}

void line_input(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) {
    MemorySource source(input());
    quorvale::LineInput in(source);
    quorvale::Line line;
    // Set back on each pass, so that report() gets the lines of one pass and not a running sum.
    lines = 0;
    while (in.next(line) == quorvale::LineInput::Status::kLine) {
      benchmark::DoNotOptimize(line.text.data());
      ++lines;
    }
  }
  report(state, lines);
}
BENCHMARK(line_input)->Unit(benchmark::kMillisecond);

void line_input_and_parser(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) {
    MemorySource source(input());
    NullSink sink;
    quorvale::LineInput in(source);
    quorvale::LineOutput out(sink);
    quorvale::Line line;
    quorvale::LineFields fields;
    lines = 0;
    while (in.next(line) == quorvale::LineInput::Status::kLine) {
      ++lines;
      // An empty line counts towards the rate but is not parsed.
      if (!line.text.empty()) {
        quorvale::Verdict verdict = quorvale::ged_syntax(line.text, fields);
        // A line that is not usable also costs a message, so the rate depends on how much of the
        // input is malformed.
        if (verdict != quorvale::Verdict::kUsable)
          quorvale::write_message(verdict, static_cast<std::int64_t>(lines),
                                  line.text, out);
        benchmark::DoNotOptimize(fields);
      }
    }
    out.flush();
  }
  report(state, lines);
}
BENCHMARK(line_input_and_parser)->Unit(benchmark::kMillisecond);

void record_loop(benchmark::State& state) {
  // Counted before the timed loop, so the scan is not measured. It counts line feeds: a last line
  // without one is left out.
  std::size_t lines = static_cast<std::size_t>(
      std::count(input().begin(), input().end(), '\n'));
  for (auto _ : state) {
    MemorySource source(input());
    NullSink sink;
    quorvale::LineInput in(source);
    quorvale::LineOutput out(sink);
    quorvale::run_filter(in, out);
    benchmark::DoNotOptimize(sink.bytes);
  }
  report(state, lines);
}
BENCHMARK(record_loop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
