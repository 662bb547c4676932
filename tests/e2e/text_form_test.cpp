// Input of every form through the real binary, where the case files cannot
// show it: UTF-16 read on from a pipe after the command line, an odd last
// byte, and a large generated file in each form against the model.
#include <gtest/gtest.h>

#include <string>

#include "../../fuzz/filter_model.h"
#include "case_file.h"
#include "filter/banner.h"
#include "run_binary.h"

namespace quorvale::e2e {
namespace {

std::string utf16(const std::string& utf8, FileEncoding encoding) {
  std::string bytes, error;
  EXPECT_TRUE(encode_file(utf8, encoding, bytes, error)) << error;
  return bytes;
}

// The line end the model is to write: the input's own (empty), or CR LF on
// Windows whatever the input.
std::string line_end() { return windows_platform() ? "\r\n" : ""; }

TEST(TextForms, Utf16ReadOnFromAPipeAfterTheCommandLine) {
  TempFolder dir;
  RunOptions options;
  options.stdin_as_pipe = true;
  options.stdin_bytes = utf16(
      "\xEF\xBB\xBF"
      "0 HEAD\n1 NAME Z\n1 ALIA Zo\xC3\xAB /M/\n0 TRLR\n",
      FileEncoding::kUtf16BigEndian);
  RunResult r = run_typed(dir.path(), ">out.ged", options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, platform_text(QUORVALE_BANNER ": PROGRAM ENDED\n"));
  EXPECT_EQ(read_file(dir.path() / "out.ged"),
            utf16(platform_text("\xEF\xBB\xBF"
                                "0 HEAD\n1 NAME Z\n2 NICK Zo\xC3\xAB M\n0 TRLR\n"),
                  FileEncoding::kUtf16BigEndian));
}

TEST(TextForms, AnOddLastByteOfUtf16IsWrittenLast) {
  TempFolder dir;
  ASSERT_TRUE(write_file(
      dir.path() / "in.ged",
      utf16("0 HEAD\n0 TRLR", FileEncoding::kUtf16LittleEndian) + "\x0A"));
  RunResult r = run_typed(dir.path(), "<in.ged >out.ged");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.path() / "out.ged"),
            utf16(platform_text("0 HEAD\n0 TRLR\n"),
                  FileEncoding::kUtf16LittleEndian) +
                "\x0A");
}

// Each of the four line ends, in 8-bit text and in UTF-16 of both byte
// orders, read from a file and from a pipe, written to a file and to a pipe:
// every line written (passed, rewritten, a message, the repository record,
// the trailer) ends as the input's first line does; the end message keeps
// the platform's own.
TEST(TextForms, TheOutputKeepsTheInputsLineEnds) {
  const std::string input =
      "0 HEAD\n1 NAME J\n1 ALIA Jo /X/\n1 _MILT Army\nX bad\n1 REPO @R7@\n"
      "1 REPO Hall\n"
      "0 TRLR\n";
  const std::string output =
      "0 HEAD\n1 NAME J\n2 NICK Jo X\n1 EVEN\n2 TYPE Military service\n"
      "2 NOTE Army\n" +
      std::string(kBanner) +
      ": Error: GEDCOM level is not numeric on record 5\n"
      "X bad\n1 REPO @R7@\n1 REPO @R1@\n2 NOTE Hall\n0 @R1@ REPO\n0 TRLR\n";
  for (std::string_view end : {"\n", "\r\n", "\r", "\n\r"}) {
    for (FileEncoding encoding :
         {FileEncoding::kAsWritten, FileEncoding::kUtf16LittleEndian,
          FileEncoding::kUtf16BigEndian}) {
      std::string in, want;
      std::string ended;
      for (char c : input) {
        if (c == '\n') {
          ended += end;
        } else {
          ended += c;
        }
      }
      std::string error;
      ASSERT_TRUE(encode_file(ended, encoding, in, error)) << error;
      ASSERT_TRUE(encode_file(output_text(output, end), encoding, want, error))
          << error;
      for (const char* how : {"file to file", "pipe to file", "file to pipe"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(end)) + ", " + how +
                     ", encoding " +
                     std::to_string(static_cast<int>(encoding)));
        TempFolder dir;
        RunOptions options;
        std::string command = "<in.ged >out.ged";
        if (std::string_view(how) == "pipe to file") {
          options.stdin_as_pipe = true;
          options.stdin_bytes = in;
          command = ">out.ged";
        } else {
          ASSERT_TRUE(write_file(dir.path() / "in.ged", in));
          if (std::string_view(how) == "file to pipe") command = "<in.ged";
        }
        RunResult r = run_typed(dir.path(), command, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, platform_text(QUORVALE_BANNER ": PROGRAM ENDED\n"));
        if (std::string_view(how) == "file to pipe") {
          EXPECT_EQ(r.out, prompt_in(dir.path()) + want);
        } else {
          EXPECT_EQ(read_file(dir.path() / "out.ged"), want);
        }
      }
    }
  }
}

// A family tree of every kind of line, some malformed, about `size` bytes.
std::string family(std::size_t size) {
  static const char* kLines[] = {"0 @I%@ INDI",
                                 "1 NAME J\303\266rg /Sch\303\244fer/",
                                 "1 ALIA J/o/",
                                 "1 OCCU Schmied",
                                 "2 DATE BET. 1850 - 1860",
                                 "1 _MILT Landwehr",
                                 "2 DATE BEF.1870",
                                 "1 _MDCL Spital",
                                 "1 REPO @R9@",
                                 "X broken",
                                 "1 @X@ NOTE \xE2\x82\xAC",
                                 "",
                                 "2 DATE UNKNOWN",
                                 "1 NOTE a\tb  "};
  std::string text = "0 HEAD\n";
  for (std::size_t i = 0; text.size() < size; ++i) {
    std::string line = kLines[i % std::size(kLines)];
    if (auto at = line.find('%'); at != std::string::npos)
      line.replace(at, 1, std::to_string(i));
    text += line + "\n";
  }
  return text + "0 TRLR\n";
}

// Larger than the size from which a regular file of plain text is filtered in
// blocks side by side: plain text (LF, CR LF) takes that road, every other
// form must still be read in order. Each keeps its line ends.
TEST(TextForms, ALargeFileInEachFormGivesWhatTheModelGives) {
  std::string text = family(9 << 20);
  auto ended = [&](std::string_view end) { return with_line_ends(text, end); };
  const struct {
    const char* what;
    std::string bytes;
  } inputs[] = {
      {"LF", ended("\n")},
      {"CR LF", ended("\r\n")},
      {"CR", ended("\r")},
      {"LF CR", ended("\n\r")},
      {"UTF-16LE without a mark, LF",
       utf16(ended("\n"), FileEncoding::kUtf16LittleEndian)},
      {"UTF-16LE, CR LF",
       utf16("\xEF\xBB\xBF" + ended("\r\n"), FileEncoding::kUtf16LittleEndian)},
      {"UTF-16BE, CR",
       utf16("\xEF\xBB\xBF" + ended("\r"), FileEncoding::kUtf16BigEndian)},
      {"UTF-16BE without a mark, LF CR",
       utf16(ended("\n\r"), FileEncoding::kUtf16BigEndian)},
  };
  for (const auto& input : inputs) {
    for (bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(input.what) + (pipe ? ", through a pipe" : ""));
      TempFolder dir;
      RunOptions options;
      std::string command = ">out.ged";
      if (pipe) {
        options.stdin_as_pipe = true;
        options.stdin_bytes = input.bytes;
      } else {
        ASSERT_TRUE(write_file(dir.path() / "in.ged", input.bytes));
        command = "<in.ged >out.ged";
      }
      RunResult r = run_typed(dir.path(), command, options);
      EXPECT_EQ(r.status, 0) << r.err;
      std::string expected = fuzz::model_filter(input.bytes, false, line_end());
      std::string got = read_file(dir.path() / "out.ged").value_or("");
      EXPECT_EQ(got.size(), expected.size());
      EXPECT_TRUE(got == expected);
    }
  }
}

}  // namespace
}  // namespace quorvale::e2e
