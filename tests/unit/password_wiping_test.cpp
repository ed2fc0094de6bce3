// The driver's own copies of a password are wiped before their memory goes back: this program
// replaces operator delete and looks for the password in every block the test thread frees.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "api/entry_points.h"
#include "driver_handles.h"
#include "fake_server.h"
#include "platform/password_protection.h"
#include "platform/secret_text.h"
#include "private_config_environment.h"
#include "setup/setup_entry_points.h"

namespace {

// Long enough to live on the heap in a string; "!" is sent as "%21".
constexpr std::string_view Password = "Zq!marker-password-7Xy";
constexpr std::string_view EncodedPassword = "Zq%21marker-password-7Xy";

thread_local bool watching = false;
thread_local int unwiped = 0;

bool Holds(const void* block, std::size_t size, std::string_view text) {
  return ::memmem(block, size, text.data(), text.size()) != nullptr;
}

void Look(void* block) {
  if (!watching || block == nullptr) return;
  const std::size_t size = ::malloc_usable_size(block);
  if (Holds(block, size, Password) || Holds(block, size, EncodedPassword)) ++unwiped;
}

}  // namespace

// The replacements pair malloc with free themselves: the compiler, seeing operator new's block
// reach free once they are inlined, would warn of a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept {
  Look(block);
  std::free(block);
}
void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }
#pragma GCC diagnostic pop

namespace {

const auto* const privateConfig = PrivateConfigEnvironment::Register();

const std::string CatalogReply =
    R"({"VERSION":"1","DBTYPE":"MySQL","DATABASES":[{"DATABASE":"d","TABLES":[{"Name":"t","COLUMNS":[)"
    R"({"Field":"a","Type":"int"}]}]}]})";

TEST(WipeText, OverwritesTheWholeBufferAndKeepsIt) {
  for (std::size_t length : {std::size_t{5}, std::size_t{300}}) {
    std::string text(length, 'p');
    text.resize(length / 2);  // bytes past the end held the text too
    const char* buffer = text.data();
    const std::size_t capacity = text.capacity();
    WipeText(text);
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(text.data(), buffer);
    EXPECT_EQ(text.capacity(), capacity);
    for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(buffer[i], '\0') << i;
  }
}

TEST(SecretText, WipesWhatItHeldWhenAssignedAndWhenItGoes) {
  SecretText text{std::string(200, 'p')};
  const char* buffer = text.data();
  text = "short";
  ASSERT_EQ(text.data(), buffer);
  EXPECT_EQ(text, "short");
  for (std::size_t i = 6; i < 200; ++i) ASSERT_EQ(buffer[i], '\0') << i;
  // What goes back when it goes holds no password; a plain string's does, as the watch sees.
  watching = true;
  unwiped = 0;
  { const SecretText secret{std::string(Password)}; }
  const int afterSecret = unwiped;
  { const std::string plain(Password); }
  watching = false;
  EXPECT_EQ(afterSecret, 0);
  EXPECT_EQ(unwiped, 1);
}

class PasswordWiping : public ::testing::Test {
 protected:
  // Runs the calls with every block the test thread frees looked at; the number that still
  // held the password.
  template <class Calls>
  int UnwipedDuring(Calls calls) {
    unwiped = 0;
    watching = true;
    calls();
    watching = false;
    return unwiped;
  }
  FakeServer server;
};

TEST_F(PasswordWiping, NoCopyOfThePasswordOutlivesItsUse) {
  const std::string sealed = ProtectPassword(Password, KeyScope::User).text;
  ASSERT_FALSE(sealed.empty());
  std::ofstream(PrivateConfigEnvironment::Root() + "/home/.odbc.ini")
      << "[stored]\nDriver = ZELVARIN\nSERVER = " << server.Url() << "\nUSER = me\nPASSWORD = " << sealed << "\n";
  // The application's own texts are made before the watch: only the driver's copies count.
  std::string password(Password), user = "me", stored = "stored";
  std::string withPwd = "SERVER=" + server.Url() + ";UID=me;PWD=" + password + ";DATABASE=d";
  std::string braced = "SERVER=" + server.Url() + ";USER=me;PASSWORD={" + password + "}";
  std::vector<SQLCHAR> out(1024);
  SQLSMALLINT length = 0;
  auto Text = [](std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); };
  struct Case {
    const char* name;
    std::function<SQLRETURN(SQLHDBC)> connect;
  } cases[] = {
      {"DriverConnectPwd",
       [&](SQLHDBC dbc) {
         return odbc::DriverConnect(dbc, nullptr, Text(withPwd), SQL_NTS, out.data(),
                                    static_cast<SQLSMALLINT>(out.size()), &length, SQL_DRIVER_NOPROMPT);
       }},
      {"DriverConnectPasswordInBraces",
       [&](SQLHDBC dbc) {
         return odbc::DriverConnect(dbc, nullptr, Text(braced), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
       }},
      {"ConnectWithPassword",
       [&](SQLHDBC dbc) {
         return odbc::Connect(dbc, Text(stored), SQL_NTS, Text(user), SQL_NTS, Text(password), SQL_NTS);
       }},
      {"ConnectWithStoredPassword",
       [&](SQLHDBC dbc) { return odbc::Connect(dbc, Text(stored), SQL_NTS, nullptr, 0, nullptr, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Enqueue(FakeReply::Text(CatalogReply));
    const std::size_t sent = server.Requests().size();
    EXPECT_EQ(UnwipedDuring([&] {
                DriverHandles h;
                ASSERT_EQ(c.connect(h.dbc), SQL_SUCCESS);
                ASSERT_EQ(odbc::Disconnect(h.dbc), SQL_SUCCESS);
              }),
              0);
    ASSERT_EQ(server.Requests().size(), sent + 1);
    EXPECT_NE(server.Requests().back().body.find(std::string(EncodedPassword)), std::string::npos);
  }
  // The output connection string the application asked for carries the password.
  EXPECT_NE(std::string(reinterpret_cast<char*>(out.data())).find(password), std::string::npos);
}

TEST_F(PasswordWiping, SetupKeepsNoCopyOfThePasswordsItStores) {
  auto List = [](std::initializer_list<std::string> entries) {
    std::string list;
    for (const std::string& e : entries) list.append(e).push_back('\0');
    list.push_back('\0');
    return list;
  };
  const std::string password(Password);
  const std::string add = List({"DSN=wiped", "SERVER=u", "USER=me", "PASSWORD=" + password,
                                "PROXYPASSWORD={" + password + "}"});
  const std::string change = List({"DSN=wiped", "UID=me", "PWD=" + password});
  EXPECT_EQ(UnwipedDuring([&] {
              EXPECT_EQ(setup::ConfigDSN(nullptr, ODBC_ADD_DSN, "ZELVARIN", add.c_str()), 1);
              EXPECT_EQ(setup::ConfigDSN(nullptr, ODBC_CONFIG_DSN, "ZELVARIN", change.c_str()), 1);
            }),
            0);
}

}  // namespace
