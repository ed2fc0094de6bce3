// SAVEFILE through unixODBC's Driver Manager against the local stack: the Driver Manager writes the
// driver's output connection string into a file DSN, which holds no clear-text password and is
// readable by its owner only; the saved file connects again.
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SavedFileDsnThroughDriverManager, HoldsNoClearPasswordAndIsPrivate) {
  std::optional<StackEnv> stack = StackEnv::Load();
  if (!stack) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
  const std::string password = (*stack)["ZELVARIN_DB_PASSWORD"];
  ASSERT_FALSE(password.empty());
  const std::string file = std::string(std::getenv("HOME")) + "/saved.dsn";

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_NE(env = NewOdbcEnvironment(), nullptr);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  std::string in = "SAVEFILE=" + file + ";" + stack->ConnectionString(";PROXYPASSWORD=proxysecret");
  SQLCHAR out[4096] = {0};
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out, sizeof out,
                                  &length, SQL_DRIVER_NOPROMPT);
  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << FirstDiag(SQL_HANDLE_DBC, dbc).message;
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

  std::string saved = ReadAll(file);
  ASSERT_NE(saved.find("[ODBC]"), std::string::npos) << saved;
  EXPECT_EQ(saved.find(password), std::string::npos) << saved;
  EXPECT_EQ(saved.find("proxysecret"), std::string::npos) << saved;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The saved file logs in again: its sealed password opens.
  std::string again = "FILEDSN=" + file;
  rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(again.data()), SQL_NTS, nullptr, 0, nullptr,
                        SQL_DRIVER_NOPROMPT);
  EXPECT_TRUE(SQL_SUCCEEDED(rc)) << FirstDiag(SQL_HANDLE_DBC, dbc).message;
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }
