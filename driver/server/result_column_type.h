// Declared types of result columns, from the type codes the script reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The declared type of a result column that names no cached column, from the type code, length
// (characters, or bits for bit), decimals and unsigned flag the script reports: "253" of length 20
// gives "varchar(20)", "246" of length 12 with 2 decimals "decimal(10,2)". Other codes stay.
std::string ResultColumnTypeText(std::string_view code, std::int32_t length, std::int32_t decimals);
