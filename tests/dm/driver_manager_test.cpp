// The built driver loaded through unixODBC's Driver Manager.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <string>

#include "dm_diagnostics.h"
#include "private_dm_config.h"

namespace {


// Checks the built driver library in two ways: connected through the Driver Manager, and opened
// directly with dlopen. The fixture gives each Driver Manager test an environment and an
// unconnected connection handle and frees them in reverse order. The library test goes round the
// Driver Manager, looks up the entry points itself and repeats a short handle life cycle between
// load and unload.
class DriverManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  }
  void TearDown() override {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
};

// The driver is loaded at connect; a failing connect must come back with the driver's own
// diagnostic, not one of the Driver Manager's load errors (IM0xx).
TEST_F(DriverManager, LoadsDriverAndReadsItsDiagnostics) {
  // The address is loopback port 1, where no server is expected to listen, so the connect fails
  // inside the driver after it has been loaded.
  SQLCHAR in[] = "DRIVER={ZELVARIN};SERVER=http://127.0.0.1:1/none.php;UID=u;PWD=p";
  SQLCHAR out[256];
  SQLSMALLINT outLen = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, in, SQL_NTS, out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
  ASSERT_EQ(rc, SQL_ERROR);
  Diag d = FirstDiag(SQL_HANDLE_DBC, dbc);
  // Checked before the prefix, since an empty state would also differ from "IM" and let the next
  // line pass.
  ASSERT_EQ(d.state.size(), 5u) << d.message;
  EXPECT_NE(d.state.substr(0, 2), "IM") << d.state << " " << d.message;
  EXPECT_FALSE(d.message.empty());
}

using AllocHandleFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
using FreeHandleFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
using SetEnvAttrFn = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using GetEnvAttrFn = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);

// Loading and unloading the library over and over leaves nothing behind and works every time.
TEST(DriverLibrary, LoadsAndUnloadsCleanly) {
  for (int i = 0; i < 25; ++i) {
    // RTLD_NOW resolves the symbols at load, so an unresolved one fails here and not at a later
    // call. RTLD_LOCAL keeps the driver's SQL functions apart from the Driver Manager's functions
    // of the same names.
    void* lib = dlopen(ZELVARIN_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto alloc = reinterpret_cast<AllocHandleFn>(dlsym(lib, "SQLAllocHandle"));
    auto freeh = reinterpret_cast<FreeHandleFn>(dlsym(lib, "SQLFreeHandle"));
    auto setattr = reinterpret_cast<SetEnvAttrFn>(dlsym(lib, "SQLSetEnvAttr"));
    auto getattr = reinterpret_cast<GetEnvAttrFn>(dlsym(lib, "SQLGetEnvAttr"));
    ASSERT_TRUE(alloc && freeh && setattr && getattr);
    SQLHANDLE env = nullptr, dbc = nullptr;
    ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(setattr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0), SQL_SUCCESS);
    SQLINTEGER version = 0;
    ASSERT_EQ(getattr(env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(version, SQL_OV_ODBC2);
    ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // The connection is freed before its environment, and both before dlclose, after which none of
    // the looked-up pointers may be called.
    EXPECT_EQ(freeh(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(freeh(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    EXPECT_EQ(dlclose(lib), 0);
  }
}

}  // namespace

int main(int argc, char** argv) { return RunWithPrivateDmConfig(argc, argv); }
