#include <fstream>
#include <iterator>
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

std::string DsnNameFromPath(const std::string& path) {
  const std::string_view name = FileName(path);
  return std::string(name.substr(0, name.size() - FileExtension(path).size()));
}

std::string BuildDsnAttributes(const std::string& name, const std::string& fileText) {
  std::string attributes = "DSN=" + name;
  attributes.push_back('\0');

  std::string_view text(fileText);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool inSection = false;
  bool sectionSeen = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (const auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (sectionSeen) break;  // only the first [ODBC] section counts
      const auto close = line.find(']');
      const std::string_view section =
          Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      inSection = EqualsIgnoringCase(section, "ODBC");
      sectionSeen = inSection;
      continue;
    }
    if (!inSection) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) continue;
    attributes.append(key);
    attributes.push_back('=');
    attributes.append(Trim(line.substr(equals + 1)));
    attributes.push_back('\0');
  }
  return attributes;
}

std::string ReadDsnFileAttributes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text;
  if (file) text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return BuildDsnAttributes(DsnNameFromPath(path), text);
}

}  // namespace kestrow
