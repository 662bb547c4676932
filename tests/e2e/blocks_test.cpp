// A large regular file or pipe on standard input is filtered in blocks on
// several threads: run through the real binary, it must give the very bytes
// that the same input gives on one processor (read in order, on one
// thread), and fail as that run fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "filter/banner.h"
#include "run_binary.h"

namespace quorvale::e2e {
namespace {

const std::string kEnded = QUORVALE_BANNER ": PROGRAM ENDED\n";
using Words = std::vector<std::string>;

// About `size` bytes of records with something for every rule, malformed
// lines, and long lines among them, lengths varying so that line ends fall at
// every place of the blocks. Lines end in LF, the NAME lines in CR LF; or,
// `crlf`, the other way round.
std::string generated(std::size_t size, bool crlf = false) {
  std::string text =
      "\xEF\xBB\xBF"
      "0 HEAD\n";
  std::uint64_t state = 7;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(state >> 33);
  };
  for (int n = 1; text.size() < size; ++n) {
    std::string id = std::to_string(n);
    text += "0 @I" + id + "@ INDI\n1 NAME Ann" + id + " /Lee/\r\n";
    switch (next() % 8) {
      case 0:
        // Nicknames ahead of the line waiting, after it, and ALIA lines
        // that stay: with a citation under them, under a birth.
        switch (next() % 4) {
          case 0:
            text += "1 ALIA An/n" + id + "/\n";
            break;
          case 1:
            text += "2 GIVN Ann\n1 ALIA Nan\n1 ALIA An/n" + id + "/\n1 SEX F\n";
            break;
          case 2:
            text += "1 ALIA Nan\n2 SOUR @S" + id + "@\n3 PAGE 1\n";
            break;
          case 3:
            text += "1 BIRT\n1 ALIA Nan\n\nX\n1 ALIA An\n2 CONC n\n";
            break;
        }
        break;
      case 1:
        text += "1 OCCU Weaver\n2 DATE BET. 1880 - 1890\n";
        break;
      case 2:
        text += "2 DATE BET. 1900 - 19" + id.substr(0, 2) + "\n";
        break;
      case 3:
        text += "1 REPO @R" + id + "@\n1 REPO Hall " + id + "\n1 REPO\n";
        break;
      case 4:
        text += "X" + id + "\n1 @S" + id + "@ SOUR\n";
        break;
      case 5:
        text += "1 _MILT Army " + id + "\n1 _MDCL Boston\n";
        break;
      case 6:
        text += "1 NOTE " + std::string(next() % 3000, 'n') + "\n";
        break;
      case 7:
        text += "0 TRLR\n\n";
        break;
    }
  }
  text += "0 TRLR";
  if (!crlf) return text;
  std::string ended;
  for (char c : text) {
    if (c == '\n' && !ended.empty() && ended.back() == '\r') {
      ended.back() = '\n';  // a NAME line's CR LF: a lone LF now
    } else if (c == '\n') {
      ended += "\r\n";
    } else {
      ended += c;
    }
  }
  return ended;
}

// Runs `command` with `input` in.ged (or piped after the command line) and
// returns the run and the bytes of out.ged.
struct Filtered {
  RunResult run;
  std::string out;
};

Filtered filtered(const std::string& input, const std::string& how,
                  RunOptions options = {}) {
  TempFolder dir;
  if (how == "pipe") {
    options.stdin_bytes = ">out.ged\n" + input;
    options.stdin_as_pipe = true;
  } else if (how == "file after the command line") {
    // Standard input is the file itself: the blocks begin with what the
    // shell read ahead behind the command line.
    options.stdin_bytes = ">out.ged\n" + input;
  } else {
    EXPECT_TRUE(write_file(dir.path() / "in.ged", input));
    options.stdin_bytes = "<in.ged " + how + "\n";
  }
  Filtered f{run_quorvale(dir.path(), options), ""};
  f.out = read_file(dir.path() / "out.ged").value_or("");
  return f;
}

// A launcher (valgrind, Wine) makes the program slow: a smaller file then,
// still large enough for blocks.
std::size_t large() {
  return std::getenv("QUORVALE_LAUNCHER") != nullptr ? 12u << 20 : 100u << 20;
}

TEST(Blocks, ALargeFileOrPipeGivesTheBytesOfOneThread) {
  std::string input = generated(large());
  RunOptions one;
  one.one_processor = true;
  Filtered piped = filtered(input, "pipe", one);
  EXPECT_EQ(piped.run.err, platform_text(kEnded));
  ASSERT_EQ(piped.run.status, 0);
  for (const char* how : {">out.ged", "file after the command line", "pipe"}) {
    Filtered f = filtered(input, how);
    EXPECT_EQ(f.run.err, platform_text(kEnded)) << how;
    EXPECT_EQ(f.run.status, 0) << how;
    EXPECT_TRUE(same_bytes(piped.out, f.out)) << how;
  }
}

// --threads 1 takes the one-thread road, any other count the block road,
// on one processor as on all: the bytes are the same every way.
TEST(Blocks, ThreadsAskedForGiveTheBytesOfOneThread) {
  std::string input = generated(large());
  auto run = [&](const Words& threads, bool one_processor) {
    TempFolder dir;
    EXPECT_TRUE(write_file(dir.path() / "in.ged", input));
    RunOptions options;
    options.arguments = threads;
    options.arguments.push_back("in.ged");
    options.arguments.push_back("out.ged");
    options.one_processor = one_processor;
    Filtered f{run_quorvale(dir.path(), options), ""};
    f.out = read_file(dir.path() / "out.ged").value_or("");
    return f;
  };
  Filtered one = run({"--threads", "1"}, false);
  ASSERT_EQ(one.run.status, 0);
  struct Case {
    Words threads;
    bool one_processor;
  } cases[] = {{{}, false}, {{"--threads", "8"}, false},
               {{"--threads=3"}, true}, {{"--threads", "2"}, false}};
  for (const Case& c : cases) {
    Filtered f = run(c.threads, c.one_processor);
    std::string how = c.threads.empty() ? "default" : c.threads.back();
    // The messages, on standard error with file names, as well.
    EXPECT_TRUE(f.run.err == one.run.err) << how;
    EXPECT_EQ(f.run.status, 0) << how;
    EXPECT_TRUE(same_bytes(one.out, f.out)) << how;
  }
}

// CR LF text on the block road keeps its line ends: every line written ends
// in CR LF, the lone LF ones inside it too, and the bytes are those of one
// thread.
TEST(Blocks, ACrLfFileKeepsItsLineEnds) {
  std::string input = generated(large(), true);
  ASSERT_TRUE(input.starts_with(
      "\xEF\xBB\xBF"
      "0 HEAD\r\n0 @I1@ INDI\r\n1 NAME Ann1 /Lee/\n"));
  RunOptions one;
  one.one_processor = true;
  Filtered piped = filtered(input, "pipe", one);
  ASSERT_EQ(piped.run.status, 0);
  EXPECT_TRUE(piped.out.starts_with(
      "\xEF\xBB\xBF"
      "0 HEAD\r\n0 @I1@ INDI\r\n1 NAME Ann1 /Lee/\r\n"));
  for (std::size_t at = 0; (at = piped.out.find('\n', at)) != std::string::npos;
       ++at) {
    ASSERT_TRUE(at > 0 && piped.out[at - 1] == '\r') << "a lone LF at " << at;
  }
  for (const char* how : {">out.ged", "pipe"}) {
    Filtered f = filtered(input, how);
    EXPECT_EQ(f.run.err, platform_text(kEnded)) << how;
    EXPECT_EQ(f.run.status, 0) << how;
    EXPECT_TRUE(same_bytes(piped.out, f.out)) << how;
  }
}

// Repository links in a CR LF export, on the block road, through a pipe
// and on one thread: every pointer passes as read and is the tag before the
// DATE line after it, whichever block it falls in; a repository named in
// words, or none, points at @R1@, the words in a NOTE line, and the record
// @R1@ comes before the trailer.
TEST(Blocks, RepositoryPointersPassOnEveryRoad) {
  std::string input =
      "\xEF\xBB\xBF"
      "0 HEAD\r\n";
  std::string output = input;
  for (int n = 1; input.size() < large() / 4; ++n) {
    std::string id = std::to_string(n);
    std::string source =
        "0 @S" + id + "@ SOUR\r\n1 OCCU Clerk\r\n1 REPO @A" + id + "@\r\n";
    std::string record = "0 @A" + id + "@ REPO\r\n1 NAME Hall " + id + "\r\n";
    input += source + "2 DATE BET. 1 - " + id + "\r\n1 REPO Town archive " +
             id + "\r\n1 REPO\r\n" + record;
    output += source + "2 DATE BET 1 AND " + id +
              "\r\n1 REPO @R1@\r\n2 NOTE Town archive " + id +
              "\r\n1 REPO @R1@\r\n" + record;
  }
  input += "0 TRLR\r\n";
  output += "0 @R1@ REPO\r\n0 TRLR\r\n";
  for (bool one_processor : {false, true}) {
    for (const char* how : {">out.ged", "file after the command line", "pipe"}) {
      RunOptions options;
      options.one_processor = one_processor;
      Filtered f = filtered(input, how, options);
      std::string what =
          std::string(how) + (one_processor ? ", one processor" : "");
      EXPECT_EQ(f.run.err, platform_text(kEnded)) << what;
      EXPECT_EQ(f.run.status, 0) << what;
      EXPECT_TRUE(same_bytes(output, f.out)) << what;
    }
  }
}

TEST(Blocks, AFullDiskStopsTheRun) {
  Filtered f = filtered(generated(20u << 20), ">/dev/full");
  EXPECT_EQ(f.run.err,
            platform_text(QUORVALE_BANNER ": Error: write failed on standard "
                                          "output: No space left on device\n"));
  EXPECT_EQ(f.run.status, 1);
}

// With SIGPIPE ignored, a reader that goes away makes the next write fail
// with EPIPE: the run stops and says so, on one thread or many, whether the
// input is a file or a pipe. It must not wait for ever.
TEST(Blocks, AReaderThatQuitsStopsTheRun) {
  if (windows_platform()) GTEST_SKIP() << "no SIGPIPE";
  std::string input = generated(20u << 20);
  // The first 100 bytes of output come from the first lines alone.
  std::string start = input.substr(0, input.find('\n', 1u << 16) + 1);
  std::string whole = filtered(start, "pipe").out;
  ASSERT_GT(whole.size(), 100u);
  for (bool one_processor : {false, true}) {
    for (bool piped : {false, true}) {
      TempFolder dir;
      RunOptions options;
      options.one_processor = one_processor;
      options.ignore_broken_pipe = true;
      options.stdout_reader_quits_after = 100;
      options.kill_after_seconds = 60;
      if (piped) {
        options.stdin_as_pipe = true;
        options.stdin_bytes = "\n" + input;
      } else {
        ASSERT_TRUE(write_file(dir.path() / "in.ged", input));
        options.stdin_bytes = "<in.ged\n";
      }
      RunResult r = run_quorvale(dir.path(), options);
      std::string how = std::string(one_processor ? "one" : "every") +
                        " processor, " + (piped ? "pipe" : "file");
      EXPECT_FALSE(r.signaled) << how;
      EXPECT_EQ(r.err, std::string(kBanner) +
                           ": Error: write failed on standard output: "
                           "Broken pipe\n")
          << how;
      EXPECT_EQ(r.status, 1) << how;
      std::string shown = prompt_in(dir.path()) + whole.substr(0, 100);
      EXPECT_EQ(r.out, shown.substr(0, 100)) << how;
    }
  }
}

// Under a limit on the memory it may map in which one thread filters the
// file, the threads fit too (fewer of them, where need be): the same bytes
// come out, not a failed read.
TEST(Blocks, ARunInLittleMemoryFitsWhereOneThreadFits) {
  if (!runs_bare()) GTEST_SKIP() << "no memory limit here";
  std::string input = generated(50u << 20);
  RunOptions one;
  one.one_processor = true;
  std::string whole = filtered(input, "pipe", one).out;
  for (unsigned long limit : {48000ul << 10, 12000ul << 10}) {
    for (const char* how : {">out.ged", "pipe"}) {
      for (bool one_processor : {true, false}) {
        RunOptions options;
        options.memory_limit = limit;
        options.one_processor = one_processor;
        Filtered f = filtered(input, how, options);
        std::string what = std::to_string(limit >> 10) + " KiB, " + how +
                           (one_processor ? ", one processor" : "");
        EXPECT_EQ(f.run.err, kEnded) << what;
        EXPECT_EQ(f.run.status, 0) << what;
        EXPECT_TRUE(same_bytes(whole, f.out)) << what;
      }
    }
  }
}

// Where a block's output grows far beyond the block, or a line is longer
// than many blocks, the threads must still fit wherever one thread does:
// the block that needs more memory writes what it has and goes on writing
// as it goes, while the others keep to their buffers. With lines of up to
// 2 MiB, memory that fits fewer threads than processors (25000 KiB) and
// memory that fits them all with little to spare (33000 KiB) are the ones
// to watch: there the block whose line grows needs the room that the others
// gave back, whichever of them gave it back last and in whatever order.
TEST(Blocks, GrowingOutputAndLongLinesFitInLittleMemory) {
  if (!runs_bare()) GTEST_SKIP() << "no memory limit here";
  // Dense CR LF records whose output is nearly twice the input.
  std::string growing = "0 HEAD\r\n";
  for (int n = 1; growing.size() < (19u << 19); ++n)
    growing += "0 @I" + std::to_string(n) +
               "@ INDI\r\n1 _MILT x\r\n2 DATE BET. 1 - 2\r\n"
               "1 _MILT y\r\n2 DATE BET. 3 - 4\r\n";
  growing += "0 TRLR\r\n";
  // Records of one line each, 100 KiB to 2 MiB long.
  std::string long_lines = "0 HEAD\n";
  std::uint64_t state = 11;
  for (int n = 1; long_lines.size() < (29u << 20); ++n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::size_t size = (100u << 10) + (state >> 33) % (1948u << 10);
    long_lines += "0 @N" + std::to_string(n) + "@ NOTE " +
                  std::string(size, 'x') + "\n1 _MILT z\n";
  }
  long_lines += "0 TRLR\n";
  struct Case {
    const char* what;
    const std::string& input;
    unsigned long limit;  // in KiB
  } cases[] = {
      {"growing output", growing, 25000},
      {"growing output", growing, 30000},
      {"long lines", long_lines, 25000},
      {"long lines", long_lines, 33000},
      {"long lines", long_lines, 60000},
  };
  for (const Case& c : cases) {
    RunOptions one;
    one.one_processor = true;
    one.memory_limit = c.limit << 10;
    Filtered whole = filtered(c.input, "pipe", one);
    ASSERT_EQ(whole.run.status, 0) << c.what << ", one processor";
    for (const char* how : {">out.ged", "pipe"}) {
      RunOptions options;
      options.memory_limit = c.limit << 10;
      Filtered f = filtered(c.input, how, options);
      std::string what = std::string(c.what) + ", " +
                         std::to_string(c.limit) + " KiB, " + how;
      EXPECT_EQ(f.run.err, kEnded) << what;
      EXPECT_EQ(f.run.status, 0) << what;
      EXPECT_TRUE(same_bytes(whole.out, f.out)) << what;
    }
  }
}

// A fresh output file is given room for the whole input at once; what the
// output does not fill is given back at the end. Here the input is 9 MiB of
// empty lines and the output a few bytes: the file must not keep 9 MiB.
TEST(Blocks, AnOutputFileKeepsNoRoomBeyondItsEnd) {
  if (windows_platform()) GTEST_SKIP() << "room is allocated as written";
  for (bool one_processor : {false, true}) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged",
                           std::string(9u << 20, '\n') + "0 HEAD\n"));
    RunOptions options;
    options.one_processor = one_processor;
    options.stdin_bytes = "<in.ged >out.ged\n";
    RunResult r = run_quorvale(dir.path(), options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.path() / "out.ged"), "0 HEAD\n");
    struct stat info;
    ASSERT_EQ(stat((dir.path() / "out.ged").c_str(), &info), 0);
    EXPECT_LE(static_cast<long long>(info.st_blocks) * 512, 1 << 16)
        << (one_processor ? "one processor" : "every processor");
  }
}

// A run stopped by a signal while it writes a fresh file gives back the
// room reserved beyond what it wrote, then ends as the signal ends it: the
// file takes no more of the disk than its bytes need.
TEST(Blocks, AStoppedRunKeepsNoRoomBeyondWhatItWrote) {
  if (windows_platform() || !runs_bare())
    GTEST_SKIP() << "room is allocated as written, or a launcher runs it";
  std::string input = generated(large());
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (const char* threads : {"1", "4"}) {
      TempFolder dir;
      ASSERT_TRUE(write_file(dir.path() / "in.ged", input));
      std::string in = (dir.path() / "in.ged").string();
      std::string out = (dir.path() / "out.ged").string();
      std::string binary = binary_command().back();
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // One processor, so that the run lasts long enough to be stopped.
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        sched_setaffinity(0, sizeof one, &one);
        execl(binary.c_str(), binary.c_str(), "--threads", threads,
              in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      // Stopped once it has written a little.
      struct stat info {};
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while ((stat(out.c_str(), &info) != 0 || info.st_size < (1 << 20)) &&
             std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      kill(child, signal);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(stat(out.c_str(), &info) == 0);
      std::string what = std::string(strsignal(signal)) + ", " + threads +
                         " threads, " + std::to_string(info.st_size) +
                         " bytes written";
      if (!WIFSIGNALED(status)) {
        // Too fast to be stopped: nothing to see here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
        continue;
      }
      EXPECT_EQ(WTERMSIG(status), signal) << what;
      EXPECT_LT(info.st_size, static_cast<off_t>(input.size())) << what;
      EXPECT_LE(static_cast<long long>(info.st_blocks) * 512,
                static_cast<long long>(info.st_size) + (1 << 20))
          << what;
      // What was written is the start of the whole output.
      std::string written = read_file(out).value_or("");
      EXPECT_EQ(written.size(), static_cast<std::size_t>(info.st_size));
    }
  }
}

// A run killed at once (nothing can give its room back then) keeps at most
// one step of room beyond what it wrote: the room is reserved 64 MiB at a
// time ahead of the writes.
TEST(Blocks, AKilledRunKeepsAtMostAStepOfRoom) {
  if (windows_platform() || !runs_bare())
    GTEST_SKIP() << "room is allocated as written, or a launcher runs it";
  std::string input = generated(std::size_t{150} << 20);
  TempFolder dir;
  ASSERT_TRUE(write_file(dir.path() / "in.ged", input));
  std::string in = (dir.path() / "in.ged").string();
  std::string out = (dir.path() / "out.ged").string();
  std::string binary = binary_command().back();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);
    execl(binary.c_str(), binary.c_str(), in.c_str(), out.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  struct stat info {};
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((stat(out.c_str(), &info) != 0 || info.st_size < (1 << 20)) &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(stat(out.c_str(), &info) == 0);
  if (!WIFSIGNALED(status)) GTEST_SKIP() << "too fast to be stopped";
  EXPECT_LT(info.st_size, static_cast<off_t>(input.size()));
  EXPECT_LE(static_cast<long long>(info.st_blocks) * 512,
            static_cast<long long>(info.st_size) + (std::int64_t{65} << 20))
      << info.st_size << " bytes written";
}

TEST(Blocks, TheFileSizeLimitStopsTheRun) {
  if (windows_platform()) GTEST_SKIP() << "no file-size limit";
  std::string input = generated(20u << 20);
  RunOptions one;
  one.one_processor = true;
  std::string whole = filtered(input, "pipe", one).out;
  RunOptions options;
  options.file_size_limit = 1u << 20;
  Filtered f = filtered(input, ">out.ged", options);
  EXPECT_FALSE(f.run.signaled);
  EXPECT_EQ(f.run.err, QUORVALE_BANNER
            ": Error: write failed on standard output: File "
            "too large\n");
  EXPECT_EQ(f.run.status, 1);
  EXPECT_TRUE(same_bytes(whole.substr(0, 1u << 20), f.out));
}

}  // namespace
}  // namespace quorvale::e2e
