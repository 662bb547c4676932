// What the process's own arguments ask for. Without any, the program is the
// console program with its prompt; with them it is a plain filter from file
// to file, or it shows its usage or its version.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvale {

struct Invocation {
  enum class Kind {
    kPrompt,      // no arguments: prompt for a command line, as always
    kHelp,        // --help, -h: the usage text, status 0
    kVersion,     // --version: the version and the licence, status 0
    kFilter,      // IN [OUT]: filter IN onto OUT
    kUsageError,  // a wrong argument: `message` says which, status 2
  };
  Kind kind = Kind::kPrompt;
  // kFilter: the file to read and the file to write as given; none for "-"
  // (standard input, standard output) and for an OUT not given.
  std::optional<std::string> input;
  std::optional<std::string> output;
  // kFilter: how many threads --threads asked for; none: as many as pay.
  std::optional<unsigned> threads;
  // kUsageError: what is wrong, such as "unknown option '--x'".
  std::string message;
};

// Decides what `arguments` (the program's name not among them) ask for.
// Options count wherever they stand, the first of --help, --version or an
// unknown option decides; "--" ends the options and a lone "-" is an
// operand. More than two operands are a usage error. --threads takes a
// number from 1 to kMostThreads, as the next argument or after "=".
Invocation parse_arguments(const std::vector<std::string>& arguments);

// What --help shows: both ways of use, the exit statuses and where the
// manual is. Lines end in "\n".
std::string usage_text();

// What --version shows: "quorvale" and the version, then the licence line.
std::string version_text();

}  // namespace quorvale
