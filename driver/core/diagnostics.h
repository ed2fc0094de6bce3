// Diagnostic areas, the SQLSTATE table and posting.
#pragma once

#include <sql.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One diagnostic area per handle. Posting gives it one record; a fetch that fills several
// columns may add the records of the other columns after the first.
struct terror {
  std::string detail;    // poster's own text; reported instead of message when set
  std::string message;   // standard message of the posted state
  std::string sqlstate;  // five characters
  std::int32_t count = 0;
  std::vector<terror> more;  // records 2, 3, ...: count is 1 + their number
  std::int32_t native = 0;  // the server's error number; 0 when the driver posted the state
};

struct todbc_error {
  const char* sqlstate3;
  const char* sqlstate2;
  const char* message;
  SQLRETURN retcode;
};

// The table PostDiagnostic searches, in order.
extern const todbc_error OdbcErrorTable[];
extern const std::size_t OdbcErrorTableSize;

// Posts a state on an area; returns the return code to give back. Keeps the detail.
SQLRETURN PostDiagnostic(std::string_view state, terror& diag, SQLINTEGER version);

// Posts a state and sets its detail in one step.
SQLRETURN PostDiagnosticDetail(std::string_view state, terror& diag, SQLINTEGER version,
                               std::string_view detail);

// The SQLSTATE and error number that a server error text carries ("Error 1062 (23000): ..." at its
// start or after ": "); false when it carries none. Errors that mean the database connection was
// lost while the statement ran (1927, 2006, 2013, 2055, 4031) give 08S01.
bool ServerErrorState(std::string_view text, std::string& state, std::int32_t& native);
// Posts a failed exchange whose detail is set: the server's SQLSTATE (its ODBC 2 form where the
// table has one) and error number when the detail carries them, else 42000.
SQLRETURN PostServerError(terror& diag, SQLINTEGER version);

// Empties an area (each exported function starts with an empty one).
void ClearDiagnostic(terror& diag);

// Raised anywhere in the driver; the export frame posts it on the handle.
class OdbcError : public std::runtime_error {
 public:
  OdbcError(std::string state, std::string detail)
      : std::runtime_error(detail), state_(std::move(state)) {}
  const std::string& state() const { return state_; }

 private:
  std::string state_;
};

// Range check of a value stored into a narrower place.
[[noreturn]] void ThrowRangeCheck();
