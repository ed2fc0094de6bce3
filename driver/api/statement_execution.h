// Running a statement's text through the server.
#pragma once

#include <sql.h>

struct ExportCall;

// The body of SQLExecute: runs the statement with the values bound at this moment.
SQLRETURN ExecuteStatement(SQLHSTMT handle);
// Gives a statement that is neither executed nor described its result columns without running
// it: the describe-only form of a statement that returns rows, 07005 for any other. Inside the
// caller's export frame; a failure leaves its diagnostic and the statement unexecuted.
SQLRETURN DescribeUnexecuted(ExportCall& call);
