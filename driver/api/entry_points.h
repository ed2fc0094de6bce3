// Internal halves of the exported ODBC functions. Each runs the export frame around its work.
// The driver calls these, never its own exported names.
#pragma once

#include <sql.h>
#include <sqlext.h>

namespace odbc {

// The ODBC 2 form of AllocHandle for a connection; AllocEnv and AllocStmt are the matching forms
// for the other two kinds.
SQLRETURN AllocConnect(SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle);
SQLRETURN AllocEnv(SQLHENV* EnvironmentHandle);
// InputHandle is the parent: SQL_NULL_HANDLE for an environment, an environment for a connection,
// a connection for a statement or descriptor.
SQLRETURN AllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle);
SQLRETURN AllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT* StatementHandle);
// Only the addresses are recorded, so the buffers must stay valid until the column is rebound or
// no more fetches follow. Column 0 gives 07009 and a negative length HY090. A null TargetValue
// leaves a record that fetches skip.
SQLRETURN BindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType, SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind);
// As with BindCol the buffers are deferred: ODBC reads input values at execution, not at binding.
SQLRETURN BindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType, SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue);
SQLRETURN Cancel(SQLHSTMT StatementHandle);
SQLRETURN CloseCursor(SQLHSTMT StatementHandle);
// The field decides which output is used: text goes to CharacterAttribute, numbers to
// NumericAttribute.
SQLRETURN ColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLLEN* NumericAttribute);
// Like the other catalog functions, it answers with a result set on the statement, read by the
// ordinary fetch calls. A name length may be SQL_NTS for zero-terminated text.
SQLRETURN Columns(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* ColumnName, SQLSMALLINT NameLength4);
SQLRETURN Connect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1, SQLCHAR* UserName, SQLSMALLINT NameLength2, SQLCHAR* Authentication, SQLSMALLINT NameLength3);
SQLRETURN CopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle);
SQLRETURN DescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLCHAR* ColumnName, SQLSMALLINT BufferLength, SQLSMALLINT* NameLength, SQLSMALLINT* DataType, SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable);
SQLRETURN Disconnect(SQLHDBC ConnectionHandle);
// pcbConnStrOut receives the full length of the completed string, so a value of cbConnStrOutMax or
// more tells the caller that it was cut.
SQLRETURN DriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut, SQLUSMALLINT fDriverCompletion);
SQLRETURN EndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType);
SQLRETURN ExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength);
SQLRETURN Execute(SQLHSTMT StatementHandle);
// Runs FetchScroll and then reports through its own arguments: pcrow gets 0 after SQL_NO_DATA or
// SQL_ERROR, otherwise 1. A fetch type above 32767 is refused before the narrowing cast.
SQLRETURN ExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow, SQLUSMALLINT* rgfRowStatus);
// FetchScroll with SQL_FETCH_NEXT and offset 0, run inside a frame of its own, so the two frames
// nest.
SQLRETURN Fetch(SQLHSTMT StatementHandle);
// Needs a result set with columns, else 24000. The cursor moves under the connection lock, and the
// bound columns are filled after the lock is released and only if the move succeeded.
SQLRETURN FetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation, SQLLEN FetchOffset);
SQLRETURN ForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName, SQLCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLCHAR* szPkTableName, SQLSMALLINT cbPkTableName, SQLCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName, SQLCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLCHAR* szFkTableName, SQLSMALLINT cbFkTableName);
SQLRETURN FreeConnect(SQLHDBC ConnectionHandle);
SQLRETURN FreeEnv(SQLHENV EnvironmentHandle);
SQLRETURN FreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle);
// Option selects what is released: the cursor, the column bindings, the parameter bindings or,
// with SQL_DROP, the statement itself.
SQLRETURN FreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option);
SQLRETURN GetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength);
SQLRETURN GetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT BufferLength, SQLSMALLINT* NameLength);
// A fetch that writes trace lines calls this for each bound column, while one that does not goes
// to ReadColumnData directly. Work added only here would therefore be missed by untraced fetches.
SQLRETURN GetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType, SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind);
SQLRETURN GetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength);
SQLRETURN GetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLCHAR* Name, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLSMALLINT* Type, SQLSMALLINT* SubType, SQLLEN* Length, SQLSMALLINT* Precision, SQLSMALLINT* Scale, SQLSMALLINT* Nullable);
// Header fields such as SQL_DIAG_NUMBER ignore RecNumber; record fields need 1 or more.
SQLRETURN GetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength);
SQLRETURN GetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLCHAR* Sqlstate, SQLINTEGER* NativeError, SQLCHAR* MessageText, SQLSMALLINT BufferLength, SQLSMALLINT* TextLength);
SQLRETURN GetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength);
// Supported is a single value for one function, but an array when FunctionId asks for all of them:
// 100 elements for SQL_API_ALL_FUNCTIONS.
SQLRETURN GetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId, SQLUSMALLINT* Supported);
// InfoType decides whether InfoValue takes text or an integer; BufferLength matters for text only.
SQLRETURN GetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength);
SQLRETURN GetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength);
SQLRETURN GetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLPOINTER Value);
SQLRETURN GetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType);
SQLRETURN MoreResults(SQLHSTMT hstmt);
SQLRETURN NativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr);
SQLRETURN NumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar);
SQLRETURN NumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount);
// Pairs with PutData for values supplied at execution: after SQL_NEED_DATA the application calls
// this to learn which parameter is wanted, sends its data, and calls again.
SQLRETURN ParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value);
SQLRETURN Prepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength);
SQLRETURN PrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szTableName, SQLSMALLINT cbTableName);
SQLRETURN ProcedureColumns(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szProcName, SQLSMALLINT cbProcName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName);
SQLRETURN Procedures(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szProcName, SQLSMALLINT cbProcName);
SQLRETURN PutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind);
SQLRETURN RowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount);
SQLRETURN SetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength);
SQLRETURN SetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLULEN Value);
SQLRETURN SetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT NameLength);
// Can give a column separate length and indicator addresses, where BindCol sets both to one. A
// fetch then writes NULL to the indicator and a value's length to the other.
SQLRETURN SetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength);
SQLRETURN SetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type, SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision, SQLSMALLINT Scale, SQLPOINTER Data, SQLLEN* StringLength, SQLLEN* Indicator);
SQLRETURN SetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength);
SQLRETURN SetParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT ValueType, SQLSMALLINT ParameterType, SQLULEN LengthPrecision, SQLSMALLINT ParameterScale, SQLPOINTER ParameterValue, SQLLEN* StrLen_or_Ind);
// Accepts SQL_POSITION and SQL_REFRESH without lock changes, else HYC00. The rowset is one row, so
// irow above 1 gives HY107.
SQLRETURN SetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock);
// Value is either the integer itself or a pointer to data, depending on Attribute.
SQLRETURN SetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength);
SQLRETURN SetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLULEN Value);
SQLRETURN SpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Scope, SQLUSMALLINT Nullable);
SQLRETURN Statistics(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Unique, SQLUSMALLINT Reserved);
SQLRETURN Tables(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* TableType, SQLSMALLINT NameLength4);
// The ODBC 2 form of EndTran; a null ConnectionHandle means every connection of the environment.
SQLRETURN Transact(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle, SQLUSMALLINT CompletionType);

}  // namespace odbc
