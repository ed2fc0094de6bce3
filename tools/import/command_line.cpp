/*
 * Turns the argument list into a CommandLine. The first empty argument splits the list: before it
 * stand an optional dash group of option letters and the file paths, and what follows it is
 * searched only for the second-instance marker.
 */
#include <cctype>

#include "kestrow.h"

namespace kestrow {

const char* const UsageText =
    "Import file DSN to user DSN.\n\n\rUSAGE:\n\n\rkestrow.exe file.dsn|odbc [file.dsn|odbc ..]\n\n\r"
    "OR from explorer:\n\n\rdouble click file.odbc.\n\rOr, drag & drop file.dsn on kestrow.";

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::size_t count = 0;
  while (count < args.size() && !args[count].empty()) ++count;
  for (std::size_t i = count + 1; i < args.size(); ++i)
    if (args[i] == SecondInstanceMarker) line.secondInstance = true;

  if (count == 0) {
    line.noArguments = true;
    return line;
  }
  std::size_t first = 0;
  // A nonzero count proves args[0] is not empty. For "-fs a.dsn", force and silent are set and
  // files holds only a.dsn.
  if (args[0][0] == '-') {
    first = 1;
    for (char c : args[0].substr(1)) {
      switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'F': line.options.force = true; break;
        case 'U': line.options.userOnly = true; break;
        case 'S': line.options.silent = true; break;
        default: break;
      }
    }
  }
  line.files.assign(args.begin() + static_cast<std::ptrdiff_t>(first),
                    args.begin() + static_cast<std::ptrdiff_t>(count));
  return line;
}

}  // namespace kestrow
