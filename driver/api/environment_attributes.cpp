// SQLGetEnvAttr and SQLSetEnvAttr.
#include "api/entry_points.h"
#include "api/frame.h"

namespace odbc {

SQLRETURN GetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER,
                     SQLINTEGER* StringLength) {
  return EnvironmentExport(EnvironmentHandle, [&](ExportCall& call) -> SQLRETURN {
    SQLINTEGER answer = 0;
    switch (Attribute) {
      case SQL_ATTR_ODBC_VERSION: answer = call.env->odbcversion; break;
      case SQL_ATTR_CONNECTION_POOLING: answer = SQL_CP_OFF; break;
      case SQL_ATTR_OUTPUT_NTS: answer = SQL_TRUE; break;
      // Returning here skips both stores below, so the caller's Value and StringLength stay as
      // they were.
      default: return SQL_SUCCESS;  // nothing to store
    }
    if (Value) *static_cast<SQLINTEGER*>(Value) = answer;
    if (StringLength) *StringLength = sizeof(SQLINTEGER);
    return SQL_SUCCESS;
  });
}

SQLRETURN SetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER) {
  return EnvironmentExport(EnvironmentHandle, [&](ExportCall& call) -> SQLRETURN {
    // The integer travels in the pointer argument itself, so Value is converted and must not be
    // dereferenced. Going through the pointer-sized SQLLEN first makes the narrowing explicit.
    auto value = static_cast<SQLINTEGER>(reinterpret_cast<SQLLEN>(Value));
    switch (Attribute) {
      case SQL_ATTR_ODBC_VERSION:
        // Zero keeps the version already stored, which fetches later read when they post a
        // diagnostic.
        if (value != 0) call.env->odbcversion = value;
        return SQL_SUCCESS;
      case SQL_ATTR_OUTPUT_NTS:
        // GetEnvAttr reports SQL_TRUE as a constant, so that is the one value accepted.
        if (value == SQL_TRUE) return SQL_SUCCESS;
        return PostDiagnostic("HYC00", call.env->diag, 3);
      default:
        return SQL_SUCCESS;
    }
  });
}

}  // namespace odbc
