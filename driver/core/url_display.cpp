/*
 * Cuts the credentials out of a URL, searching only its host part.
 */
#include "core/url_display.h"

std::string UrlForDisplay(std::string_view url) {
  std::size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  // The last '@' counts, so a password containing one is removed whole.
  const std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string shown(url.substr(0, start));
  shown += url.substr(start + at + 1);
  return shown;
}
