#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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

// The attribute list built one file line at a time.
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

namespace {

// Feeds the text's lines to the builder; false with the 1-based number of the first line that
// is too long.
bool BuildFromText(AttributeBuilder& builder, std::string_view text, std::size_t& longLine) {
  for (std::size_t number = 1; !text.empty(); ++number) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.size() > MaxDsnLineLength) {
      longLine = number;
      return false;
    }
    if (!builder.Line(line)) break;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return true;
}

}  // namespace

std::string BuildDsnAttributes(const std::string& name, const std::string& fileText) {
  AttributeBuilder builder(name);
  std::size_t longLine = 0;
  BuildFromText(builder, fileText, longLine);
  return builder.Take();
}

DsnFile ReadDsnFile(const std::string& path) {
  DsnFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    file.error = std::string("the file cannot be read: ") + std::strerror(errno);
    return file;
  }
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) != 0) {
    file.error = std::string("the file cannot be read: ") + std::strerror(errno);
  } else if (static_cast<std::uint64_t>(info.st_size) > MaxDsnFileSize) {
    file.error = "the file is " + std::to_string(info.st_size) + " bytes long, more than a file DSN can be (at most " +
                 std::to_string(MaxDsnFileSize) + ")";
  } else {
    // Read up to one byte past the bound, in case it grows while it is read.
    text.resize(MaxDsnFileSize + 1);
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        file.error = std::string("the file cannot be read: ") + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (file.error.empty() && got > MaxDsnFileSize)
      file.error = "the file is more than a file DSN can be (at most " + std::to_string(MaxDsnFileSize) + " bytes)";
  }
  ::close(fd);
  if (!file.error.empty()) return file;
  AttributeBuilder builder(DsnNameFromPath(path));
  std::size_t longLine = 0;
  if (!BuildFromText(builder, text, longLine)) {
    file.error = "line " + std::to_string(longLine) + " is longer than a file DSN line can be (at most " +
                 std::to_string(MaxDsnLineLength) + " characters)";
    return file;
  }
  file.attributes = builder.Take();
  file.ok = true;
  return file;
}

std::string ReadDsnFileAttributes(const std::string& path) {
  DsnFile file = ReadDsnFile(path);
  if (file.ok) return std::move(file.attributes);
  std::string attributes = "DSN=" + DsnNameFromPath(path);
  attributes.push_back('\0');
  return attributes;
}

}  // namespace kestrow
