// SQLGetConnectAttr, SQLSetConnectAttr and SQLSetConnectOption.
#include <cstring>
#include <limits>
#include <optional>

#include "api/entry_points.h"
#include "api/frame.h"
#include "api/statement_attributes.h"
#include "server/connect_exchange.h"
#include "server/metadata_cache.h"
#include "sql/driver_info.h"

namespace {

// Connection attributes whose values are SQLULEN or pointers; every other one is 32 bits.
bool IsWideConnectAttribute(SQLINTEGER attribute) {
  switch (attribute) {
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_ODBC_CURSORS:
    case SQL_ATTR_QUIET_MODE:
    case SQL_ATTR_ENLIST_IN_DTC:
      return true;
    default:
      return false;
  }
}

// "max_allowed_packet" as an integer; 100000 when it is no number, 0 when it is missing.
SQLUINTEGER PacketSize(const tDRVDBC& dbc) {
  std::string value;
  if (!GetServerVariable(dbc, "max_allowed_packet", value)) return 0;
  std::optional<std::int64_t> n = DecimalValue(value);
  if (!n) return 100000;
  if (*n < 0 || *n > std::numeric_limits<SQLUINTEGER>::max()) ThrowRangeCheck();
  return static_cast<SQLUINTEGER>(*n);
}

// The answer of a numeric attribute; nullopt for one the driver does not know.
std::optional<SQLUINTEGER> ConnectAttributeValue(const tDRVDBC& dbc, SQLINTEGER attribute) {
  switch (attribute) {
    // A read-only script serves no changes, whatever the application asked for.
    case SQL_ATTR_ACCESS_MODE: return dbc.readonly != 0 ? SQL_MODE_READ_ONLY : dbc.accessmode;
    case SQL_ATTR_AUTOCOMMIT: return SQL_AUTOCOMMIT_ON;
    case SQL_ATTR_LOGIN_TIMEOUT: return 0;
    case SQL_ATTR_TXN_ISOLATION: return 0;  // no transactions
    case SQL_ATTR_ODBC_CURSORS: return dbc.odbccursors;
    case SQL_ATTR_QUIET_MODE: return dbc.quietmode;
    case SQL_ATTR_PACKET_SIZE: return PacketSize(dbc);
    case SQL_ATTR_CONNECTION_TIMEOUT: return 0;
    case SQL_ATTR_CONNECTION_DEAD: return dbc.connected ? SQL_CD_FALSE : SQL_CD_TRUE;
    case SQL_ATTR_AUTO_IPD: return SQL_FALSE;  // the IPD is never filled by the driver
    case SQL_ATTR_METADATA_ID: return dbc.metadataid;
    case SQL_ATTR_ASYNC_ENABLE: return SQL_ASYNC_ENABLE_OFF;
    case SQL_ATTR_TRANSLATE_OPTION: return 0;
    case SQL_ATTR_TRACE: return SQL_OPT_TRACE_OFF;
    case SQL_ATTR_ENLIST_IN_DTC: return SQL_DTC_DONE;
    default: return std::nullopt;
  }
}

// The 32-bit value an application passes in ValuePtr.
SQLUINTEGER Value32(SQLPOINTER value) {
  auto v = reinterpret_cast<SQLULEN>(value);
  if (v > std::numeric_limits<SQLUINTEGER>::max()) ThrowRangeCheck();
  return static_cast<SQLUINTEGER>(v);
}

}  // namespace

namespace odbc {

SQLRETURN GetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength,
                         SQLINTEGER* StringLength) {
  return RunExport(HandleKind::Dbc, ConnectionHandle, {},
                   [&] { return TraceFormat("SQLGetConnectAttr: %p, Attribute: %d", ConnectionHandle, Attribute); },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVDBC& dbc = *call.dbc;
    // The server's variables and the current catalog are shared with the connection's statements.
    ConnectionLock lock(dbc.mutex);
    switch (Attribute) {
      case SQL_ATTR_CURRENT_CATALOG: {
        SQLRETURN rc = CopyOutputText(dbc.database, Value, BufferLength, StringLength, &dbc.config,
                                      OutputConversion::ByConfig, &dbc.diag);
        call.trailer = TraceFormat("  --> %d, Value: %s", rc, dbc.database);
        return rc;
      }
      case SQL_ATTR_TRACEFILE:
      case SQL_ATTR_TRANSLATE_LIB: {
        SQLRETURN rc = CopyOutputText(std::string_view(), Value, BufferLength, StringLength, &dbc.config,
                                      OutputConversion::ByConfig, &dbc.diag);
        call.trailer = TraceFormat("  --> %d, Value: %s", rc, "");
        return rc;
      }
      default:
        break;
    }
    std::optional<SQLUINTEGER> known = ConnectAttributeValue(dbc, Attribute);
    if (!known) return call.Post("HY092");
    SQLUINTEGER answer = *known;
    if (IsWideConnectAttribute(Attribute)) {
      SQLULEN wide = answer;
      if (Value) std::memcpy(Value, &wide, sizeof wide);
      if (StringLength) *StringLength = sizeof wide;
    } else {
      if (Value) std::memcpy(Value, &answer, sizeof answer);
      if (StringLength) *StringLength = sizeof answer;
    }
    call.trailer = TraceFormat("  --> %d, Value: %d", SQL_SUCCESS, answer);
    return SQL_SUCCESS;
  });
}

SQLRETURN SetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength) {
  return RunExport(HandleKind::Dbc, ConnectionHandle, {},
                   [&] { return TraceFormat("SQLSetConnectAttr: Attribute:%d", Attribute); },
                   [&](ExportCall& call) -> SQLRETURN {
    tDRVDBC& dbc = *call.dbc;
    ConnectionLock lock(dbc.mutex);
    switch (Attribute) {
      case SQL_ATTR_ACCESS_MODE: {
        SQLUINTEGER mode = Value32(Value);
        if (mode != SQL_MODE_READ_WRITE && mode != SQL_MODE_READ_ONLY) return call.Post("HY024");
        if (mode == SQL_MODE_READ_WRITE && dbc.readonly != 0) return call.Post("01S02");
        dbc.accessmode = mode;
        return SQL_SUCCESS;
      }
      case SQL_ATTR_AUTOCOMMIT:
        // No transactions: autocommit stays on.
        if (Value32(Value) != SQL_AUTOCOMMIT_ON) return call.Post("01S02");
        return SQL_SUCCESS;
      case SQL_ATTR_TXN_ISOLATION:
        return call.Post("HYC00");
      case SQL_ATTR_LOGIN_TIMEOUT:
      case SQL_ATTR_CONNECTION_TIMEOUT:
        // The transport keeps its own limits; no timeout of the application's is applied.
        return Value32(Value) == 0 ? SQL_SUCCESS : call.Post("01S02");
      case SQL_ATTR_PACKET_SIZE:
        // The size is the server's; it reads back as the server has it.
        return Value32(Value) == PacketSize(dbc) ? SQL_SUCCESS : call.Post("01S02");
      case SQL_ATTR_QUIET_MODE:
        dbc.quietmode = Value32(Value);
        return SQL_SUCCESS;
      case SQL_ATTR_ODBC_CURSORS: {
        SQLUINTEGER cursors = Value32(Value);
        if (cursors > SQL_CUR_USE_DRIVER) return call.Post("HY024");
        dbc.odbccursors = cursors;
        return SQL_SUCCESS;
      }
      case SQL_ATTR_ASYNC_ENABLE:
        return reinterpret_cast<SQLULEN>(Value) == SQL_ASYNC_ENABLE_OFF ? SQL_SUCCESS : call.Post("HYC00");
      case SQL_ATTR_TRACE:
      case SQL_ATTR_TRACEFILE:
      case SQL_ATTR_TRANSLATE_LIB:
      case SQL_ATTR_TRANSLATE_OPTION:
      case SQL_ATTR_ENLIST_IN_DTC:
        return call.Post("HYC00");
      case SQL_ATTR_CURRENT_CATALOG: {
        std::optional<std::string> catalog = call.InputText(Value, StringLength);
        if (!catalog) return call.Post("HY009");
        // A connected session takes only a database the server lets it use (reloaded once).
        if (dbc.connected && !catalog->empty() && !FindDatabaseReloadingOnce(dbc, *catalog))
          return call.Post("3D000", "Unknown database '" + *catalog + "'");
        if (!dbc.connected) {
          dbc.catalogattribute = *catalog;
          dbc.catalogset = true;
        }
        dbc.database = std::move(*catalog);
        return SQL_SUCCESS;
      }
      case SQL_ATTR_METADATA_ID:
        dbc.metadataid = Value32(Value);
        return SQL_SUCCESS;
      default: {
        // ODBC 2 statement options become the defaults of the connection's statements.
        if (IsStatementOption(Attribute)) {
          const std::string_view state = SetStatementDefault(dbc, Attribute, reinterpret_cast<SQLULEN>(Value));
          return state.empty() ? SQL_SUCCESS : call.Post(state);
        }
        // Read-only (SQL_ATTR_CONNECTION_DEAD, SQL_ATTR_AUTO_IPD) and unknown attributes.
        return call.Post("HY092");
      }
    }
  });
}

SQLRETURN SetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLULEN Value) {
  return RunExport(HandleKind::Dbc, ConnectionHandle, {},
                   [&] { return TraceFormat("SQLSetConnectOption: Option:%d", Option); },
                   [&](ExportCall&) {
                     return SetConnectAttr(ConnectionHandle, Option, reinterpret_cast<SQLPOINTER>(Value),
                                           Option == SQL_ATTR_CURRENT_CATALOG ? SQL_NTS : 0);
                   });
}

}  // namespace odbc
