// Running a statement's text through the server.
#pragma once

#include <sql.h>

struct tDRVSTMT;

// The body of SQLExecute. implicitly: the execution comes from describing a statement that was
// not executed; its result is kept for the application's next SQLExecute.
SQLRETURN ExecuteStatement(SQLHSTMT handle, bool implicitly);
