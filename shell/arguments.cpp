/*
 * Turns the argument list into an Invocation and builds the help and version texts.
 * parse_arguments walks the list once, left to right: help, version and a bad option return at
 * once, while operands and the thread count wait in locals until the loop is over. Only then are
 * the operands counted and the fields of a filter run filled in, so another kind of result carries
 * no half-set input, output or threads. Nothing is opened or printed here; errors travel back as a
 * message in the Invocation.
 */
#include "shell/arguments.h"

#include <string_view>

#include "filter/banner.h"
#include "filter/quorvale.h"

namespace quorvale {
namespace {

#ifdef _WIN32
// Has to stay a string literal, in both branches, because kUsage joins it to its neighbours by
// literal concatenation.
#define QUORVALE_MANUAL "quorvale-manual.txt, beside quorvale.exe"
#else
#define QUORVALE_MANUAL "man quorvale"
#endif

constexpr std::string_view kUsage =
    "Usage: quorvale\n"
    "       quorvale [--threads N] IN [OUT]\n"
    "       quorvale < IN > OUT\n"
    "       quorvale --help | --version\n"
    "Rewrites the non-standard constructs of a GEDCOM file into standard\n"
    "GEDCOM and passes every other line through as it is.\n"
    "\n"
    "Without arguments it prompts for a command line: type <in.ged >out.ged\n"
    "(>>out.ged appends; >&out.ged and >>&out.ged take standard error too).\n"
    "The messages about malformed lines then go among the output.\n"
    "\n"
    "quorvale IN [OUT] filters the file IN onto OUT, created or emptied, or\n"
    "onto standard output when OUT is absent or -; IN - is standard input.\n"
    "-- ends the options: quorvale -- -x.ged reads the file -x.ged.\n"
    "Standard input whose first line is a GEDCOM line is filtered so too:\n"
#ifdef _WIN32
    // A Command Prompt has no cat, and takes < and > itself.
    "  quorvale < in.ged > out.ged, type in.ged | quorvale > out.ged\n"
#else
    "  quorvale < in.ged > out.ged, cat in.ged | quorvale > out.ged\n"
#endif
    "The output then holds GEDCOM only, the messages go to standard error.\n"
    "\n"
    "  --threads N  filter on N threads (1 to 8; 1: one thread); without it,\n"
    "               as many as pay on the processors the run may use\n"
    "  -h, --help   show this text\n"
    "  --version    show the version and the licence\n"
    "\n"
    "Exit status: 0 when the whole input was filtered; 1 when reading or\n"
    "writing failed; 2 for a wrong argument; 12 when a file cannot be opened\n"
    "or the output is the input file.\n"
    "The manual: " QUORVALE_MANUAL ".\n";

// The usage text spells out "1 to 8" by hand, so a changed kMostThreads stops the build here until
// the text is changed too. The error message in parse_arguments takes the number from the constant
// and follows by itself.
static_assert(kMostThreads == 8, "the usage text names the most threads");

// Windows programs show their help for /? (a name no file has there).
#ifdef _WIN32
constexpr bool kSlashQuestionIsHelp = true;
#else
// Here /? can be a path, so it stays an operand.
constexpr bool kSlashQuestionIsHelp = false;
#endif

bool asks_for_help(std::string_view text) {
  return text == "--help" || text == "-h" || text == "-?" ||
         (kSlashQuestionIsHelp && text == "/?");
}

// "-" stands for the standard stream.
std::optional<std::string> file_or_stream(const std::string& operand) {
  if (operand == "-") return std::nullopt;
  return operand;
}

// The count --threads names, when `text` is a number it allows.
std::optional<unsigned> thread_count(std::string_view text) {
  // Two digits at most keep the sum below 100, so it cannot overflow. A leading zero passes if it
  // fits: "08" gives 8, "008" is refused.
  if (text.empty() || text.size() > 2) return std::nullopt;
  unsigned count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "12" the count goes 1, then 1 * 10 + 2 = 12, which the range check below refuses.
    count = count * 10 + static_cast<unsigned>(c - '0');
  }
  if (count < 1 || count > kMostThreads) return std::nullopt;
  return count;
}

}  // namespace

Invocation parse_arguments(const std::vector<std::string>& arguments) {
  Invocation invocation;
  if (arguments.empty()) return invocation;
  // Points into `arguments`, which outlives this call's use of it, so no string is copied before
  // the result is certain.
  std::vector<const std::string*> operands;
  bool options_ended = false;
  std::optional<unsigned> threads;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string_view text = argument;
    // Tested before the operand branch, which would otherwise take "/?" for a file name, as it has
    // no leading dash.
    if (!options_ended && asks_for_help(text)) {
      invocation.kind = Invocation::Kind::kHelp;
      return invocation;
    } else if (options_ended || text.size() < 2 || text[0] != '-') {
      operands.push_back(&argument);
    } else if (text == "--threads" || text.substr(0, 10) == "--threads=") {
      std::optional<std::string_view> count;
      // "--threads" has 9 characters, so anything longer is the "=" form with its value from
      // position 10 on. "--threads=" yields an empty value, not an absent one, and is refused as
      // ''.
      if (text.size() > 9) {
        count = text.substr(10);
      } else if (i + 1 < arguments.size()) {
        // The next argument is consumed whatever it looks like: "--threads --help" is a usage
        // error, not a request for help.
        count = arguments[++i];
      }
      // A repeated --threads replaces the earlier count, but each one has to be valid.
      threads = count ? thread_count(*count) : std::nullopt;
      if (!threads) {
        invocation.kind = Invocation::Kind::kUsageError;
        invocation.message = "option '--threads' needs a number from 1 to " +
                             std::to_string(kMostThreads);
        if (count) invocation.message += ", not '" + std::string(*count) + "'";
        return invocation;
      }
    } else if (text == "--") {
      options_ended = true;
    } else if (text == "--version") {
      invocation.kind = Invocation::Kind::kVersion;
      return invocation;
    } else {
      invocation.kind = Invocation::Kind::kUsageError;
      invocation.message = "unknown option '" + argument + "'";
      return invocation;
    }
  }
  // Counted after the loop, so "a b c --version" still shows the version.
  if (operands.size() > 2) {
    invocation.kind = Invocation::Kind::kUsageError;
    invocation.message = "too many operands";
    return invocation;
  }
  if (operands.empty()) {
    // Only "--": nothing names a file to read.
    invocation.kind = Invocation::Kind::kUsageError;
    // "--threads 4" alone ends here as well.
    invocation.message = "no input file";
    return invocation;
  }
  invocation.kind = Invocation::Kind::kFilter;
  invocation.threads = threads;
  invocation.input = file_or_stream(*operands[0]);
  // An absent OUT leaves `output` empty, the same as "-" does.
  if (operands.size() == 2) invocation.output = file_or_stream(*operands[1]);
  return invocation;
}

std::string usage_text() { return std::string(kUsage); }

std::string version_text() {
  std::string text = "quorvale ";
  text += kVersion;
  text +=
      "\nCopyright (c) 2026 the Quorvale authors; free software under the MIT "
      "License.\n";
  return text;
}

}  // namespace quorvale
