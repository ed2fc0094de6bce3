// The select cache through unixODBC's Driver Manager on the local stack: it is turned on by every
// way users write true, answers a repeated deterministic SELECT from memory, and never answers a
// SELECT that must run (sequences, chance, the clock, stored functions).
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dm_connection.h"
#include "dm_diagnostics.h"
#include "private_dm_config.h"
#include "stack_env.h"

namespace {

class SelectCacheOnStack : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = StackEnv::Load();
    if (!env_) GTEST_SKIP() << "no local stack (ZELVARIN_STACK_ENV)";
    ASSERT_NE(env = NewOdbcEnvironment(), nullptr);
    suffix = std::to_string(getpid());
  }
  void TearDown() override {
    Disconnect();
    Root("DROP TABLE IF EXISTS zv_sc_" + suffix + "; DROP SEQUENCE IF EXISTS zv_sq_" + suffix +
         "; DROP FUNCTION IF EXISTS zv_fn_" + suffix);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  void Connect(const std::string& extra) {
    Disconnect();
    ASSERT_TRUE(DriverConnect(env, dbc, env_->ConnectionString(extra)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  void Disconnect() { FreeConnectionHandles(dbc, stmt); }
  // SQL run as root with the mariadb client, outside the driver.
  void Root(const std::string& sql) {
    std::string command = "mariadb --defaults-file='" + (*env_)["ZELVARIN_DB_ROOT_CNF"] + "' " +
                          (*env_)["ZELVARIN_DB_NAME"] + " -e \"" + sql + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << sql;
  }
  std::string One(std::string sql) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS)
        << sql << ": " << FirstDiag(SQL_HANDLE_STMT, stmt).message;
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << sql;
    char text[128] = {0};
    SQLLEN n = 0;
    SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &n);
    SQLFreeStmt(stmt, SQL_CLOSE);
    return text;
  }

  std::optional<StackEnv> env_;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  std::string suffix;
};

TEST_F(SelectCacheOnStack, EveryWayOfWritingTrueTurnsItOn) {
  const std::string table = "zv_sc_" + suffix;
  Root("CREATE TABLE " + table + " (a INT)");
  for (const char* flag : {"1", "yes", "True", "ON", "YES"}) {
    Connect(std::string(";USESELCACHE=") + flag);
    Root("DELETE FROM " + table);
    EXPECT_EQ(One("SELECT COUNT(*) FROM " + table), "0") << flag;
    Root("INSERT INTO " + table + " VALUES (1)");
    // The repeated SELECT is answered from memory: the row added behind the driver's back is not seen.
    EXPECT_EQ(One("SELECT COUNT(*) FROM " + table), "0") << flag;
  }
  Connect(";USESELCACHE=no");
  EXPECT_EQ(One("SELECT COUNT(*) FROM " + table), "1");
  Root("INSERT INTO " + table + " VALUES (2)");
  EXPECT_EQ(One("SELECT COUNT(*) FROM " + table), "2");
}

TEST_F(SelectCacheOnStack, SelectsThatMustRunAreNeverAnsweredFromMemory) {
  const std::string sequence = "zv_sq_" + suffix;
  const std::string function = "zv_fn_" + suffix;
  const std::string table = "zv_sc_" + suffix;
  Root("CREATE SEQUENCE " + sequence + "; CREATE TABLE " + table + " (a INT)");
  Root("CREATE FUNCTION " + function + "() RETURNS INT READS SQL DATA RETURN (SELECT COUNT(*) FROM " + table + ")");
  Connect(";USESELCACHE=YES");
  EXPECT_EQ(One("SELECT nextval(" + sequence + ")"), "1");
  EXPECT_EQ(One("SELECT nextval(" + sequence + ")"), "2");
  EXPECT_EQ(One("SELECT NEXT VALUE FOR " + sequence), "3");
  EXPECT_EQ(One("SELECT NEXT VALUE FOR " + sequence), "4");
  // A stored function runs each time; a plain SELECT of the same rows is answered from memory.
  EXPECT_EQ(One("SELECT " + function + "()"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM " + table), "0");
  Root("INSERT INTO " + table + " VALUES (1)");
  EXPECT_EQ(One("SELECT " + function + "()"), "1");
  EXPECT_EQ(One("SELECT COUNT(*) FROM " + table), "0");
  for (const char* sql : {"SELECT uuid()", "SELECT rand()", "SELECT now(6)", "SELECT sysdate(6)",
                          "SELECT CURRENT_TIMESTAMP(6)", "SELECT CONCAT(uuid_short(), '')"}) {
    std::string first = One(sql);
    EXPECT_NE(One(sql), first) << sql;
  }
}

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }
