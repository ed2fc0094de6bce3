// The exported ODBC functions: each forwards to its internal half.
#include "api/entry_points.h"
#include "api/library_entry.h"
#include "core/text_conversion.h"
#include "setup/setup_entry_points.h"

// Visible from the library; everything else stays hidden.
#define EXPORTED __attribute__((visibility("default")))

namespace {

// A wide-character argument as its ANSI half takes it: the same pointer, read as UTF-16 there.
template <class T>
T Narrowed(T value) {
  // Passes handles, numbers and pointers other than SQLWCHAR* through by value. An SQLPOINTER also
  // takes this path, because only the half, which sees the attribute or field number, can tell
  // whether it holds a number or a UTF-16 text.
  return value;
}
// For an SQLWCHAR* argument this plain function and the template match equally well, and C++ then
// prefers the plain function. Only the static type changes: no character is copied or converted,
// and a nil pointer stays nil. The bytes are still UTF-16, so on a little-endian machine "AB" is
// 41 00 42 00, and code that took it for an ANSI string would stop after "A". The half therefore
// has to read it through helpers that know about the wide call.
SQLCHAR* Narrowed(SQLWCHAR* text) { return reinterpret_cast<SQLCHAR*>(text); }

// A wide-character export: its ANSI half runs as a wide call, so text arguments and results cross
// as UTF-16 with their lengths counted as ODBC counts them for this function.
template <class... Params, class... Args>
SQLRETURN Wide(WideLengths lengths, SQLRETURN (*half)(Params...), Args... args) noexcept {
  // The scope must exist before the half starts and live until it has returned, since the half
  // learns only from this thread's mark that its SQLCHAR* arguments are UTF-16. The destructor
  // runs after the return value has been made. Because the function is noexcept, an exception that
  // escaped the half would end the process instead of crossing into the C caller, so a half has to
  // turn its errors into a return code.
  WideCallScope scope(lengths);
  // Params comes from the half's signature and Args from the call, as two separate packs; with one
  // pack the SQLWCHAR* and SQLCHAR* types would clash in deduction. A wrong number of arguments
  // does not compile, but two swapped arguments of the same type do, so the order in each wide
  // export has to be checked by eye.
  return half(Narrowed(args)...);
}

// For exports whose text lengths count SQLWCHAR units: a buffer length of 10 is 20 bytes, room for
// 9 units and the NUL.
constexpr WideLengths Chars = WideLengths::Characters;
// For exports whose text lengths count bytes: a buffer length of 10 is 5 units, room for 4 and the
// NUL. Mixing up the two constants still compiles; Characters used on a length given in bytes
// would let the half treat a buffer as twice its real size.
constexpr WideLengths Bytes = WideLengths::Bytes;

}  // namespace

extern "C" {

// The call goes to the odbc:: half and not to another exported SQL* function. Exported names can
// be bound at load time to the driver manager's functions of the same name, so a call through
// SQLAllocHandle here could leave the driver and come back with the wrong kind of handle.
EXPORTED SQLRETURN SQL_API SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle) {
  return odbc::AllocConnect(EnvironmentHandle, ConnectionHandle);
}

EXPORTED SQLRETURN SQL_API SQLAllocEnv(SQLHENV* EnvironmentHandle) {
  return odbc::AllocEnv(EnvironmentHandle);
}

// The meaning of InputHandle follows HandleType: nil for an environment, the environment for a
// connection, the connection for a statement or descriptor. The types are all plain handles here,
// so the compiler cannot catch a wrong parent.
EXPORTED SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle) {
  return odbc::AllocHandle(HandleType, InputHandle, OutputHandle);
}

EXPORTED SQLRETURN SQL_API SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT* StatementHandle) {
  return odbc::AllocStmt(ConnectionHandle, StatementHandle);
}

// TargetValue and StrLen_or_Ind are addresses that ODBC uses later, at fetch time, so they must
// stay valid after this call returns. TargetType names the character type of the buffer, which is
// why binding needs no wide twin: SQL_C_WCHAR asks for UTF-16 and BufferLength counts bytes either
// way.
EXPORTED SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType, SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) {
  return odbc::BindCol(StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind);
}

EXPORTED SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType, SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
  return odbc::BindParameter(hstmt, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale, rgbValue, cbValueMax, pcbValue);
}

// ODBC lets an application call this from a second thread while the statement is still executing
// on the first. The wrapper takes no lock, so a lock added around these exports could make a
// cancel wait for the very call it is meant to stop.
EXPORTED SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle) {
  return odbc::Cancel(StatementHandle);
}

// Not interchangeable with SQLFreeStmt and SQL_CLOSE: ODBC has this function report 24000 when no
// cursor is open, while the other accepts that quietly. Keep the two exports on their own halves.
EXPORTED SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle) {
  return odbc::CloseCursor(StatementHandle);
}

EXPORTED SQLRETURN SQL_API SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLLEN* NumericAttribute) {
  return odbc::ColAttribute(StatementHandle, ColumnNumber, FieldIdentifier, CharacterAttribute, BufferLength, StringLength, NumericAttribute);
}

// Pointers and lengths go on untouched because a nil name and an empty one differ for catalog
// functions: nil means the argument is absent, as BufferToVariant reports it, while a pointer with
// length 0 is the text "". Replacing nil by "" here would change which rows match.
EXPORTED SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* ColumnName, SQLSMALLINT NameLength4) {
  return odbc::Columns(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, ColumnName, NameLength4);
}

// Lengths arrive as 16-bit SQLSMALLINT values, so an explicit length ends at 32767. SQL_NTS is -3
// and keeps its sign when widened to SQLLEN, so the text helpers still recognise it.
EXPORTED SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1, SQLCHAR* UserName, SQLSMALLINT NameLength2, SQLCHAR* Authentication, SQLSMALLINT NameLength3) {
  return odbc::Connect(ConnectionHandle, ServerName, NameLength1, UserName, NameLength2, Authentication, NameLength3);
}

EXPORTED SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle) {
  return odbc::CopyDesc(SourceDescHandle, TargetDescHandle);
}

EXPORTED SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLCHAR* ColumnName, SQLSMALLINT BufferLength, SQLSMALLINT* NameLength, SQLSMALLINT* DataType, SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable) {
  return odbc::DescribeCol(StatementHandle, ColumnNumber, ColumnName, BufferLength, NameLength, DataType, ColumnSize, DecimalDigits, Nullable);
}

EXPORTED SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle) {
  return odbc::Disconnect(ConnectionHandle);
}

EXPORTED SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut, SQLUSMALLINT fDriverCompletion) {
  return odbc::DriverConnect(hdbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax, pcbConnStrOut, fDriverCompletion);
}

// HandleType decides whether Handle is one connection or an environment, whose connections are
// then all meant. SQLTransact expresses the same choice with two separate handles.
EXPORTED SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) {
  return odbc::EndTran(HandleType, Handle, CompletionType);
}

// Runs the text without a prior SQLPrepare. TextLength is a 32-bit SQLINTEGER, unlike the 16-bit
// name lengths, so long statements can be passed with an exact length or with SQL_NTS.
EXPORTED SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength) {
  return odbc::ExecDirect(StatementHandle, StatementText, TextLength);
}

EXPORTED SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle) {
  return odbc::Execute(StatementHandle);
}

// The row count and status array come with this call, whereas SQLFetchScroll takes them from
// statement attributes set earlier. Merging the two exports would lose the pcrow and rgfRowStatus
// addresses.
EXPORTED SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow, SQLUSMALLINT* rgfRowStatus) {
  return odbc::ExtendedFetch(hstmt, fFetchType, irow, pcrow, rgfRowStatus);
}

EXPORTED SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle) {
  return odbc::Fetch(StatementHandle);
}

EXPORTED SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation, SQLLEN FetchOffset) {
  return odbc::FetchScroll(StatementHandle, FetchOrientation, FetchOffset);
}

// The primary-key table's three names come first, then the foreign-key table's three. All six
// pairs have the same types, so swapping the groups would compile and turn the question round,
// from the keys that refer to a table to the keys that table holds.
EXPORTED SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName, SQLCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLCHAR* szPkTableName, SQLSMALLINT cbPkTableName, SQLCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName, SQLCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLCHAR* szFkTableName, SQLSMALLINT cbFkTableName) {
  return odbc::ForeignKeys(hstmt, szPkCatalogName, cbPkCatalogName, szPkSchemaName, cbPkSchemaName, szPkTableName, cbPkTableName, szFkCatalogName, cbFkCatalogName, szFkSchemaName, cbFkSchemaName, szFkTableName, cbFkTableName);
}

// ODBC's order of release is statements, then SQLDisconnect, then the connection, then the
// environment. The wrapper keeps no copy of the handle, and the application must not use it again
// after a successful call.
EXPORTED SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle) {
  return odbc::FreeConnect(ConnectionHandle);
}

EXPORTED SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle) {
  return odbc::FreeEnv(EnvironmentHandle);
}

EXPORTED SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
  return odbc::FreeHandle(HandleType, Handle);
}

// Option decides how far this goes: SQL_CLOSE, SQL_UNBIND and SQL_RESET_PARAMS leave the handle
// usable, while SQL_DROP ends its life as SQLFreeHandle does.
EXPORTED SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) {
  return odbc::FreeStmt(StatementHandle, Option);
}

EXPORTED SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
  return odbc::GetConnectAttr(ConnectionHandle, Attribute, Value, BufferLength, StringLength);
}

EXPORTED SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT BufferLength, SQLSMALLINT* NameLength) {
  return odbc::GetCursorName(StatementHandle, CursorName, BufferLength, NameLength);
}

// An application may call this repeatedly for one long column and receive it in parts, so the call
// depends on what earlier calls have read. As with SQLBindCol, BufferLength is in bytes and
// TargetType selects ANSI or UTF-16.
EXPORTED SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType, SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) {
  return odbc::GetData(StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind);
}

EXPORTED SQLRETURN SQL_API SQLGetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
  return odbc::GetDescField(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength, StringLength);
}

EXPORTED SQLRETURN SQL_API SQLGetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLCHAR* Name, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLSMALLINT* Type, SQLSMALLINT* SubType, SQLLEN* Length, SQLSMALLINT* Precision, SQLSMALLINT* Scale, SQLSMALLINT* Nullable) {
  return odbc::GetDescRec(DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type, SubType, Length, Precision, Scale, Nullable);
}

EXPORTED SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
  return odbc::GetDiagField(HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength);
}

// Sqlstate has no length argument: the caller must supply room for 5 characters and a NUL, which
// is 6 bytes here and 12 in SQLGetDiagRecW. BufferLength covers MessageText only.
EXPORTED SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLCHAR* Sqlstate, SQLINTEGER* NativeError, SQLCHAR* MessageText, SQLSMALLINT BufferLength, SQLSMALLINT* TextLength) {
  return odbc::GetDiagRec(HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText, BufferLength, TextLength);
}

EXPORTED SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
  return odbc::GetEnvAttr(EnvironmentHandle, Attribute, Value, BufferLength, StringLength);
}

// The size of Supported depends on FunctionId: one value for a single function, 100 elements for
// SQL_API_ALL_FUNCTIONS and 250 for SQL_API_ODBC3_ALL_FUNCTIONS. Adding or removing an export in
// this file must be matched by what this call reports, since applications decide by it what they
// may call.
EXPORTED SQLRETURN SQL_API SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId, SQLUSMALLINT* Supported) {
  return odbc::GetFunctions(ConnectionHandle, FunctionId, Supported);
}

EXPORTED SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
  return odbc::GetInfo(ConnectionHandle, InfoType, InfoValue, BufferLength, StringLength);
}

EXPORTED SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
  return odbc::GetStmtAttr(StatementHandle, Attribute, Value, BufferLength, StringLength);
}

// The ODBC 2 form passes no buffer length, so the half cannot check the room behind Value; the
// caller must provide enough for the option it names.
EXPORTED SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLPOINTER Value) {
  return odbc::GetStmtOption(StatementHandle, Option, Value);
}

EXPORTED SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
  return odbc::GetTypeInfo(StatementHandle, DataType);
}

EXPORTED SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
  return odbc::MoreResults(hstmt);
}

EXPORTED SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
  return odbc::NativeSql(hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}

EXPORTED SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
  return odbc::NumParams(hstmt, pcpar);
}

EXPORTED SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount) {
  return odbc::NumResultCols(StatementHandle, ColumnCount);
}

// Part of a fixed exchange: SQLExecute or SQLExecDirect returns SQL_NEED_DATA, this call names the
// parameter through Value, SQLPutData sends its parts, and the next SQLParamData moves on or
// finishes the execution.
EXPORTED SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value) {
  return odbc::ParamData(StatementHandle, Value);
}

EXPORTED SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength) {
  return odbc::Prepare(StatementHandle, StatementText, TextLength);
}

EXPORTED SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szTableName, SQLSMALLINT cbTableName) {
  return odbc::PrimaryKeys(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName);
}

EXPORTED SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szProcName, SQLSMALLINT cbProcName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) {
  return odbc::ProcedureColumns(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szProcName, cbProcName, szColumnName, cbColumnName);
}

EXPORTED SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szProcName, SQLSMALLINT cbProcName) {
  return odbc::Procedures(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szProcName, cbProcName);
}

// StrLen_or_Ind counts the bytes of this part, or is SQL_NTS or SQL_NULL_DATA. The C type given
// when the parameter was bound says whether the bytes are UTF-16.
EXPORTED SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind) {
  return odbc::PutData(StatementHandle, Data, StrLen_or_Ind);
}

EXPORTED SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount) {
  return odbc::RowCount(StatementHandle, RowCount);
}

EXPORTED SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength) {
  return odbc::SetConnectAttr(ConnectionHandle, Attribute, Value, StringLength);
}

// Value is either a number or the address of a NUL-terminated text cast to an integer. SQLULEN is
// as wide as a pointer; a narrower type would cut the address on a 64-bit build.
EXPORTED SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLULEN Value) {
  return odbc::SetConnectOption(ConnectionHandle, Option, Value);
}

EXPORTED SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT NameLength) {
  return odbc::SetCursorName(StatementHandle, CursorName, NameLength);
}

EXPORTED SQLRETURN SQL_API SQLSetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength) {
  return odbc::SetDescField(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength);
}

EXPORTED SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type, SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision, SQLSMALLINT Scale, SQLPOINTER Data, SQLLEN* StringLength, SQLLEN* Indicator) {
  return odbc::SetDescRec(DescriptorHandle, RecNumber, Type, SubType, Length, Precision, Scale, Data, StringLength, Indicator);
}

EXPORTED SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength) {
  return odbc::SetEnvAttr(EnvironmentHandle, Attribute, Value, StringLength);
}

// The oldest form of parameter binding: it carries neither a direction nor a buffer size, both of
// which SQLBindParameter takes. It has a half of its own, so no default for them is chosen here.
EXPORTED SQLRETURN SQL_API SQLSetParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT ValueType, SQLSMALLINT ParameterType, SQLULEN LengthPrecision, SQLSMALLINT ParameterScale, SQLPOINTER ParameterValue, SQLLEN* StrLen_or_Ind) {
  return odbc::SetParam(StatementHandle, ParameterNumber, ValueType, ParameterType, LengthPrecision, ParameterScale, ParameterValue, StrLen_or_Ind);
}

EXPORTED SQLRETURN SQL_API SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock) {
  return odbc::SetPos(hstmt, irow, fOption, fLock);
}

EXPORTED SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength) {
  return odbc::SetStmtAttr(StatementHandle, Attribute, Value, StringLength);
}

EXPORTED SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLULEN Value) {
  return odbc::SetStmtOption(StatementHandle, Option, Value);
}

EXPORTED SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Scope, SQLUSMALLINT Nullable) {
  return odbc::SpecialColumns(StatementHandle, IdentifierType, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, Scope, Nullable);
}

EXPORTED SQLRETURN SQL_API SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Unique, SQLUSMALLINT Reserved) {
  return odbc::Statistics(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, Unique, Reserved);
}

EXPORTED SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* TableType, SQLSMALLINT NameLength4) {
  return odbc::Tables(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, TableType, NameLength4);
}

// In ODBC a given connection limits the call to that connection; with a nil connection the
// environment's connections are meant. Both handles therefore have to reach the half, even when
// one is nil.
EXPORTED SQLRETURN SQL_API SQLTransact(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle, SQLUSMALLINT CompletionType) {
  return odbc::Transact(EnvironmentHandle, ConnectionHandle, CompletionType);
}


// The wide-character functions: the same halves, with UTF-16 text.

EXPORTED SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT iCol, SQLUSMALLINT iField, SQLPOINTER pCharAttr, SQLSMALLINT cbCharAttrMax, SQLSMALLINT* pcbCharAttr, SQLLEN* pNumAttr) {
  // Bytes, because the text shares an SQLPOINTER with other kinds of value. By the rules of
  // CopyOutputText, an 8-character name in a 10-byte buffer gives 4 characters and a NUL, the
  // length 16 and 01004.
  return Wide(Bytes, odbc::ColAttribute, hstmt, iCol, iField, pCharAttr, cbCharAttrMax, pcbCharAttr, pNumAttr);
}

EXPORTED SQLRETURN SQL_API SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName, SQLSMALLINT cbTableName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName) {
  return Wide(Chars, odbc::Columns, hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName, szColumnName, cbColumnName);
}

EXPORTED SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR* szDSN, SQLSMALLINT cbDSN, SQLWCHAR* szUID, SQLSMALLINT cbUID, SQLWCHAR* szAuthStr, SQLSMALLINT cbAuthStr) {
  // A driver manager looks for SQLConnectW to tell a Unicode driver from an ANSI one, so removing
  // this export would change how applications' wide calls reach the library. No session exists
  // yet, so the names are converted to UTF-8.
  return Wide(Chars, odbc::Connect, hdbc, szDSN, cbDSN, szUID, cbUID, szAuthStr, cbAuthStr);
}

EXPORTED SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLWCHAR* szColName, SQLSMALLINT cbColNameMax, SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
  // Chars applies to cbColNameMax and pcbColName only; the column size in pcbColDef is no text
  // length. With 5 units of room an 8-character name gives 4 characters and a NUL, and
  // CopyOutputText reports the length 8, where a byte-counted call would report 16.
  return Wide(Chars, odbc::DescribeCol, hstmt, icol, szColName, cbColNameMax, pcbColName, pfSqlType, pcbColDef, pibScale, pfNullable);
}

EXPORTED SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn, SQLWCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut, SQLUSMALLINT fDriverCompletion) {
  // One mode covers both directions: cbConnStrIn, cbConnStrOutMax and the length stored in
  // pcbConnStrOut are all counted in units.
  return Wide(Chars, odbc::DriverConnect, hdbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax, pcbConnStrOut, fDriverCompletion);
}

EXPORTED SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  return Wide(Chars, odbc::ExecDirect, hstmt, szSqlStr, cbSqlStr);
}

EXPORTED SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName, SQLWCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLWCHAR* szPkTableName, SQLSMALLINT cbPkTableName, SQLWCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName, SQLWCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLWCHAR* szFkTableName, SQLSMALLINT cbFkTableName) {
  return Wide(Chars, odbc::ForeignKeys, hstmt, szPkCatalogName, cbPkCatalogName, szPkSchemaName, cbPkSchemaName, szPkTableName, cbPkTableName, szFkCatalogName, cbFkCatalogName, szFkSchemaName, cbFkSchemaName, szFkTableName, cbFkTableName);
}

EXPORTED SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
  return Wide(Bytes, odbc::GetConnectAttr, hdbc, fAttribute, rgbValue, cbValueMax, pcbValue);
}

EXPORTED SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursorMax, SQLSMALLINT* pcbCursor) {
  return Wide(Chars, odbc::GetCursorName, hstmt, szCursor, cbCursorMax, pcbCursor);
}

EXPORTED SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLSMALLINT iField, SQLPOINTER rgbValue, SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
  return Wide(Bytes, odbc::GetDescField, hdesc, iRecord, iField, rgbValue, cbValueMax, pcbValue);
}

EXPORTED SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLWCHAR* szName, SQLSMALLINT cbNameMax, SQLSMALLINT* pcbName, SQLSMALLINT* pfType, SQLSMALLINT* pfSubType, SQLLEN* pLength, SQLSMALLINT* pPrecision, SQLSMALLINT* pScale, SQLSMALLINT* pNullable) {
  return Wide(Chars, odbc::GetDescRec, hdesc, iRecord, szName, cbNameMax, pcbName, pfType, pfSubType, pLength, pPrecision, pScale, pNullable);
}

EXPORTED SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord, SQLSMALLINT fDiagField, SQLPOINTER rgbDiagInfo, SQLSMALLINT cbDiagInfoMax, SQLSMALLINT* pcbDiagInfo) {
  // Bytes here but Chars in SQLGetDiagRecW, although both can return the same message text. ODBC
  // counts the two differently, so they must not be made alike.
  return Wide(Bytes, odbc::GetDiagField, fHandleType, handle, iRecord, fDiagField, rgbDiagInfo, cbDiagInfoMax, pcbDiagInfo);
}

EXPORTED SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord, SQLWCHAR* szSqlState, SQLINTEGER* pfNativeError, SQLWCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg) {
  return Wide(Chars, odbc::GetDiagRec, fHandleType, handle, iRecord, szSqlState, pfNativeError, szErrorMsg, cbErrorMsgMax, pcbErrorMsg);
}

EXPORTED SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue) {
  return Wide(Bytes, odbc::GetInfo, hdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
}

EXPORTED SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
  return Wide(Bytes, odbc::GetStmtAttr, hstmt, fAttribute, rgbValue, cbValueMax, pcbValue);
}

EXPORTED SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
  // There is no text argument or length to count, so the choice of Chars changes nothing for the
  // caller's arguments; the scope still marks the half as running in a wide call.
  return Wide(Chars, odbc::GetTypeInfo, StatementHandle, DataType);
}

EXPORTED SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
  return Wide(Chars, odbc::NativeSql, hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}

EXPORTED SQLRETURN SQL_API SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  return Wide(Chars, odbc::Prepare, hstmt, szSqlStr, cbSqlStr);
}

EXPORTED SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName, SQLSMALLINT cbTableName) {
  return Wide(Chars, odbc::PrimaryKeys, hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName);
}

EXPORTED SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szProcName, SQLSMALLINT cbProcName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName) {
  return Wide(Chars, odbc::ProcedureColumns, hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szProcName, cbProcName, szColumnName, cbColumnName);
}

EXPORTED SQLRETURN SQL_API SQLProceduresW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szProcName, SQLSMALLINT cbProcName) {
  return Wide(Chars, odbc::Procedures, hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szProcName, cbProcName);
}

EXPORTED SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValue) {
  // When the attribute is a text, cbValue is its size in bytes, so the 4 characters of "test" are
  // given as 8, or as SQL_NTS. When it is a number, rgbValue holds the number itself and must not
  // be read as an address.
  return Wide(Bytes, odbc::SetConnectAttr, hdbc, fAttribute, rgbValue, cbValue);
}

EXPORTED SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLULEN vParam) {
  // vParam is an integer type, so Narrowed leaves it alone and only the wide mark tells the half
  // that an address in it points at UTF-16. No length is passed, so such a text runs up to its
  // 16-bit NUL.
  return Wide(Chars, odbc::SetConnectOption, hdbc, fOption, vParam);
}

EXPORTED SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursor) {
  return Wide(Chars, odbc::SetCursorName, hstmt, szCursor, cbCursor);
}

EXPORTED SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength) {
  return Wide(Bytes, odbc::SetDescField, DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength);
}

EXPORTED SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax) {
  return Wide(Bytes, odbc::SetStmtAttr, hstmt, fAttribute, rgbValue, cbValueMax);
}

EXPORTED SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName, SQLSMALLINT cbTableName, SQLUSMALLINT fScope, SQLUSMALLINT fNullable) {
  // fColType stands before the names, while fScope and fNullable follow them; these numbers pass
  // unchanged and only the three name pointers are retyped.
  return Wide(Chars, odbc::SpecialColumns, hstmt, fColType, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName, fScope, fNullable);
}

EXPORTED SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName, SQLSMALLINT cbTableName, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy) {
  return Wide(Chars, odbc::Statistics, hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName, fUnique, fAccuracy);
}

EXPORTED SQLRETURN SQL_API SQLTablesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName, SQLSMALLINT cbTableName, SQLWCHAR* szTableType, SQLSMALLINT cbTableType) {
  return Wide(Chars, odbc::Tables, hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName, szTableType, cbTableType);
}

}  // extern "C"
extern "C" {

// Setup functions answer with a BOOL, not an SQLRETURN, so SQL_SUCCESS, which is 0, would read as
// failure here. lpszAttributes is a list of NUL-terminated keyword=value texts closed by an empty
// one; measuring it with strlen would find only the first pair, so the bare pointer is handed on.
EXPORTED BOOL INSTAPI ConfigDSN(HWND hwndParent, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszAttributes) {
  return setup::ConfigDSN(hwndParent, fRequest, lpszDriver, lpszAttributes);
}

// cbMsgMax is the room in lpszMsg and pcbMsgOut receives the message length, both as 16-bit WORDs.
// These calls open no WideCallScope, so their texts are plain byte strings.
EXPORTED BOOL INSTAPI ConfigDriver(HWND hwndParent, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszArgs,
                          LPSTR lpszMsg, WORD cbMsgMax, WORD* pcbMsgOut) {
  return setup::ConfigDriver(hwndParent, fRequest, lpszDriver, lpszArgs, lpszMsg, cbMsgMax, pcbMsgOut);
}

// pvOption points at a 32-bit DWORD owned by the caller, which can carry a value in both
// directions, so the address itself is passed on and not a copy of the number.
EXPORTED BOOL INSTAPI ConfigTranslator(HWND hwndParent, DWORD* pvOption) {
  return setup::ConfigTranslator(hwndParent, pvOption);
}

}  // extern "C"

// Library attach: prepares every unit before the first ODBC call.
__attribute__((constructor)) static void LibraryAttach() { InitDriverLibrary(); }
