#include "core/diagnostics.h"

const todbc_error OdbcErrorTable[] = {
    {"01000", "01000", "General warning", 1},
    {"01004", "01004", "String data, right truncated", 1},
    {"01S02", "01S02", "Option value changed", 1},
    {"01S03", "01S03", "No rows updated/deleted", 1},
    {"01S04", "01S04", "More than one row updated/deleted", 1},
    {"01S06", "01S06", "Attempt to fetch before the result set returned the first rowset", 1},
    {"07001", "07001", "SQLBindParameter not used for all parameters", -1},
    {"07005", "24000", "Prepared statement not a cursor-specification", -1},
    {"07006", "07006", "Restricted data type attribute violation", -1},
    {"07009", "S1002", "Invalid descriptor index", -1},
    {"08002", "08002", "Connection name in use", -1},
    {"08003", "08003", "Connection does not exist", -1},
    {"24000", "24000", "Invalid cursor state", -1},
    {"25000", "25000", "Invalid transaction state", -1},
    {"25S01", "25S01", "Transaction state unknown", -1},
    {"34000", "34000", "Invalid cursor name", -1},
    {"HYT00", "S1T00", "Timeout expired", -1},
    {"HY000", "S1000", "General driver defined error", -1},
    {"HY001", "S1001", "Memory allocation error", -1},
    {"HY002", "S1002", "Invalid column number", -1},
    {"HY003", "S1003", "Invalid application buffer type", -1},
    {"HY004", "S1004", "Invalid SQL data type", -1},
    {"HY007", "S1010", "Associated statement is not prepared", -1},
    {"HY009", "S1009", "Invalid use of null pointer", -1},
    {"HY010", "S1010", "Function sequence error", -1},
    {"HY011", "S1011", "Attribute can not be set now", -1},
    {"HY012", "S1012", "Invalid transaction operation code", -1},
    {"HY013", "S1013", "Memory management error", -1},
    {"HY015", "S1015", "No cursor name available", -1},
    {"HY016", "S1016", "Cannot modify an implementation row descriptor", -1},
    {"HY017", "S1017", "Invalid use of an automatically allocated descriptor handle", -1},
    {"HY024", "S1009", "Invalid attribute value", -1},
    {"HY090", "S1090", "Invalid string or buffer length", -1},
    {"HY091", "S1091", "Invalid descriptor field identifier", -1},
    {"HY092", "S1092", "Invalid attribute/option identifier", -1},
    {"HY093", "S1093", "Invalid parameter number", -1},
    {"HY095", "S1095", "Function type out of range", -1},
    {"HY106", "S1106", "Fetch type out of range", -1},
    {"HY107", "S1107", "Row value out of range", -1},
    {"HY109", "S1109", "Invalid cursor position", -1},
    {"HYC00", "S1C00", "Optional feature not implemented", -1},
    {"IM001", "IM001", "Driver does not support this function", -1},
    {"21S01", "21S01", "Column count does not match value count", -1},
    {"23000", "23000", "Integrity constraint violation", -1},
    {"42000", "37000", "Syntax error or access violation", -1},
    {"42S01", "S0001", "Table or view already exists ", -1},
    {"42S02", "S0002", "Table or view not found", -1},
    {"42S12", "S0012", "Index not found", -1},
    {"42S21", "S0021", "Column already exists", -1},
    {"42S22", "S0022", "Column not found", -1},
    {"08S01", "08S01", "Communication link failure", -1},
    // States that later checks post.
    {"01S07", "01S07", "Fractional truncation", 1},
    {"22003", "22003", "Numeric value out of range", -1},
    {"22007", "22007", "Invalid datetime format", -1},
    {"22018", "22018", "Invalid character value for cast specification", -1},
    {"HY096", "S1096", "Information type out of range", -1},
    {"HY105", "S1105", "Invalid parameter type", -1},
};
// Computed from the array, so a new row is included in the search without further changes.
const std::size_t OdbcErrorTableSize = sizeof(OdbcErrorTable) / sizeof(OdbcErrorTable[0]);

// Replaces the previous record, dropping any further ones and the native number. A state that is
// not in the table is kept as given, with the generic message and SQL_ERROR.
SQLRETURN PostDiagnostic(std::string_view state, terror& diag, SQLINTEGER version) {
  diag.sqlstate.assign(state);
  SQLRETURN rc = SQL_ERROR;
  diag.message = "Unknown driver error";
  for (std::size_t i = 0; i < OdbcErrorTableSize; ++i) {
    const todbc_error& row = OdbcErrorTable[i];
    if (state == row.sqlstate3) {
      // Only version 2 gets the older spelling: 07009 is then reported as S1002. Any other version
      // value keeps the ODBC 3 state.
      if (version == 2) diag.sqlstate = row.sqlstate2;
      diag.message = row.message;
      rc = row.retcode;
      break;
    }
  }
  diag.count = 1;
  diag.more.clear();
  diag.native = 0;
  return rc;
}

// Tries each "Error " in turn until one has the full shape. In "Error 1062 (23000): x" the digits
// end at offset 10, the state occupies 12 to 16 and "):" stands at 17. Both outputs are written
// only on success.
bool ServerErrorState(std::string_view text, std::string& state, std::int32_t& native) {
  constexpr std::string_view Lead = "Error ";
  std::size_t at = 0;
  while ((at = text.find(Lead, at)) != std::string_view::npos) {
    // Accepts the words only at the start or right after ": ", so the same words in the middle of
    // a sentence are not taken for an error header.
    const bool placed = at == 0 || (at >= 2 && text.substr(at - 2, 2) == ": ");
    std::size_t i = at + Lead.size();
    std::int64_t number = 0;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digits < 9) number = number * 10 + (text[i++] - '0');
    // The length test has to precede the second substr, which would throw if its start lay beyond
    // the end of the text.
    const bool shaped = placed && i > digits && text.substr(i, 2) == " (" && i + 9 <= text.size() &&
                        text.substr(i + 7, 2) == "):";
    if (shaped) {
      const std::string_view candidate = text.substr(i + 2, 5);
      bool valid = true;
      for (char c : candidate) valid = valid && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'));
      if (valid) {
        native = static_cast<std::int32_t>(number);
        // The number outranks the state in the text for these codes: "Error 2013 (HY000): x" gives
        // 08S01 with native number 2013.
        switch (native) {
          case 1927: case 2006: case 2013: case 2055: case 4031:
            state = "08S01";
            break;
          default:
            state.assign(candidate);
        }
        return true;
      }
    }
    // Moves past this occurrence, so that a later, well-formed header in the same text can still
    // be found.
    at += Lead.size();
  }
  return false;
}

// Takes its input from diag.detail. Without a recognisable header the state is 42000, which a
// version 2 application sees as 37000, and the native number stays 0.
SQLRETURN PostServerError(terror& diag, SQLINTEGER version) {
  std::string state;
  std::int32_t native = 0;
  if (!ServerErrorState(diag.detail, state, native)) return PostDiagnostic("42000", diag, version);
  SQLRETURN rc = PostDiagnostic(state, diag, version);
  // Must follow PostDiagnostic, which resets native to 0.
  diag.native = native;
  // A warning class from the server is still a failed statement.
  return rc == SQL_SUCCESS_WITH_INFO ? SQL_ERROR : rc;
}

// The detail is set on every call, even to an empty text, because PostDiagnostic would otherwise
// leave an older one in place to be reported instead of the new message.
SQLRETURN PostDiagnosticDetail(std::string_view state, terror& diag, SQLINTEGER version,
                               std::string_view detail) {
  SQLRETURN rc = PostDiagnostic(state, diag, version);
  diag.detail.assign(detail);
  return rc;
}

// A posted area has a count of 1 or more, so the early return cannot skip one that holds records.
void ClearDiagnostic(terror& diag) {
  // An empty area is only read: calls on sibling handles (statements allocated on one
  // connection from several threads) clear their parent's area at the same time.
  if (diag.count == 0 && diag.detail.empty() && diag.sqlstate.empty() && diag.message.empty()) return;
  diag.detail.clear();
  diag.message.clear();
  diag.sqlstate.clear();
  diag.count = 0;
  diag.more.clear();
  diag.native = 0;
}

// Throws std::range_error, which is not an OdbcError although both derive from std::runtime_error.
// It carries no SQLSTATE, so whoever catches it has to choose one.
void ThrowRangeCheck() { throw std::range_error("Range check error"); }
