/*
 * Derives a data source name from a path and turns the text of a file DSN into an attribute list
 * of NUL-terminated strings. AttributeBuilder takes the text line by line and keeps the parse
 * state between lines. ReadDsnFileAttributes feeds it from a stream and BuildDsnAttributes from a
 * string, both until Line returns false or the text ends, and Take then hands over the list.
 */
#include <fstream>
#include <string_view>

#include "kestrow.h"

namespace kestrow {
namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string_view FileName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string FileExtension(const std::string& path) {
  const std::string_view name = FileName(path);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

// The extension is a suffix of the same file name, so the subtraction cannot wrap.
// "/etc/my.db.dsn" gives "my.db"; ".dsn" is all extension and gives an empty name, which
// ImportDsnFiles rejects.
std::string DsnNameFromPath(const std::string& path) {
  const std::string_view name = FileName(path);
  return std::string(name.substr(0, name.size() - FileExtension(path).size()));
}

namespace {

// The attribute list built one file line at a time, so a file is never held whole.
class AttributeBuilder {
 public:
  explicit AttributeBuilder(const std::string& name) {
    attributes_ = "DSN=" + name;
    attributes_.push_back('\0');
  }

  // One line without its line feed; false once the rest of the file no longer counts.
  bool Line(std::string_view line) {
    if (first_) {
      first_ = false;
      // Left in place, a UTF-8 byte order mark would hide the '[' of a header on the first line.
      if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    }
    // NUL ends an entry in the list, so one inside a line would split or end the list early.
    if (const auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') return true;
    if (line[0] == '[') {
      if (sectionSeen_) return false;  // only the first [ODBC] section counts
      const auto close = line.find(']');
      // For "[ODBC]" close is 5, so four characters from index 1 are taken; without a closing
      // bracket the rest of the line is the name.
      const std::string_view section =
          Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      inSection_ = EqualsIgnoringCase(section, "ODBC");
      sectionSeen_ = inSection_;
      return true;
    }
    if (!inSection_) return true;
    // Only the first '=' splits, so "A=b=c" gives key A with value "b=c".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return true;
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) return true;
    attributes_.append(key);
    attributes_.push_back('=');
    attributes_.append(Trim(line.substr(equals + 1)));
    attributes_.push_back('\0');
    return true;
  }

  // Moves the list out, so this must be the last call on a builder.
  std::string Take() { return std::move(attributes_); }

 private:
  std::string attributes_;
  bool first_ = true;
  bool inSection_ = false;
  bool sectionSeen_ = false;
};

}  // namespace

std::string BuildDsnAttributes(const std::string& name, const std::string& fileText) {
  AttributeBuilder builder(name);
  std::string_view text(fileText);
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (!builder.Line(text.substr(0, end))) break;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return builder.Take();
}

std::string ReadDsnFileAttributes(const std::string& path) {
  AttributeBuilder builder(DsnNameFromPath(path));
  std::ifstream file(path, std::ios::binary);
  std::string line;
  while (file && std::getline(file, line))
    if (!builder.Line(line)) break;
  return builder.Take();
}

}  // namespace kestrow
