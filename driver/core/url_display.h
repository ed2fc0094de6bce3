// URLs as error texts and connection strings show them.
#pragma once

#include <string>
#include <string_view>

// The URL without a user and password written into it (for error texts).
std::string UrlForDisplay(std::string_view url);
