#include "setup/setup_entry_points.h"

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "api/setup_dialog.h"
#include "core/data_source_settings.h"
#include "core/handles.h"
#include "platform/installer.h"
#include "platform/password_protection.h"
#include "platform/profile_lock.h"
#include "setup/data_source_writer.h"

namespace setup {

namespace {

// The settings of one call live in a record that is never a handle.
std::unique_ptr<tDRVDBC> TemporaryRecord() {
  tDRVDBC* dbc = nullptr;
  AllocZeroed(dbc);
  return std::unique_ptr<tDRVDBC>(dbc);
}

bool Fail(const DsnWriteError& error) {
  InstallerPostError(error.code, error.text);
  return false;
}

// Takes the lock of the odbc.ini written now; false with the installer error posted.
bool LockProfile(ProfileLock& lock) {
  std::string error;
  return lock.Acquire(error) || Fail({ODBC_ERROR_WRITING_SYSINFO_FAILED, error});
}

// Registers the record's data source for the driver and writes its settings, after checking
// the name and every value, so a refused value leaves what is stored untouched.
bool WriteDataSource(const tDRVDBC& dbc, const std::string& driver, std::string_view keptFrom, bool registerName) {
  DsnWriteError error;
  DsnEntries entries;
  if (!CheckDsnName(dbc.dsn, error) || !PrepareDsnAttributes(dbc, keptFrom, entries, error)) return Fail(error);
  if (registerName && !InstallerWriteDsn(dbc.dsn, driver))
    return Fail({ODBC_ERROR_REQUEST_FAILED, "The data source \"" + dbc.dsn + "\" cannot be registered."});
  return WriteDsnEntries(dbc.dsn, entries, error) || Fail(error);
}

// The keys a password may be given under, the one the settings prefer first.
constexpr std::string_view UserPasswordKeys[] = {"PASSWORD", "PWD"};
constexpr std::string_view ProxyPasswordKeys[] = {"PROXYPASSWORD"};

// The passwords the attributes give, under any of their keys, replace the record's (PWD counts
// without UID); where the attributes give none, the record takes the placeholder, so that the
// one stored stays as it is. A UID without PWD therefore keeps the stored password.
void TakeGivenPasswords(tDRVDBC& dbc, const std::string& attributes) {
  auto Take = [&](SecretText& password, std::span<const std::string_view> keys) {
    std::optional<std::string> given = GivenPassword(attributes, keys);
    password = given ? std::move(*given) : std::string(PasswordPlaceholder);
  };
  Take(dbc.userpassword, UserPasswordKeys);
  Take(dbc.proxypassword, ProxyPasswordKeys);
}

// For the dialog, a password kept as stored becomes the stored password when it opens here (the
// dialog tests a connection with it); one sealed with a key not at hand stays the placeholder,
// and is kept as stored unless the dialog gives a new one.
void OpenKeptPasswords(tDRVDBC& dbc) {
  auto Open = [&](SecretText& password, std::string_view key) {
    if (password != PasswordPlaceholder) return;
    PasswordText stored = UnprotectPassword(ReadDsnString(dbc.dsn, key));
    if (stored.ok) password = std::move(stored.text);
  };
  Open(dbc.userpassword, "PASSWORD");
  Open(dbc.proxypassword, "PROXYPASSWORD");
}

BOOL AddDsn(HWND hwndParent, const std::string& driver, const std::string& attributes) {
  auto dbc = TemporaryRecord();
  ApplyConnectionString(*dbc, attributes, true);
  TakeGivenPasswords(*dbc, attributes);
  const bool nameLocked = !dbc->dsn.empty() && !dbc->changedsn;
  // A locked name that cannot be stored is refused before anything is edited.
  if (DsnWriteError error; nameLocked && !CheckDsnName(dbc->dsn, error)) {
    Fail(error);
    return 0;
  }
  if (hwndParent != nullptr) OpenKeptPasswords(*dbc);
  DialogOutcome outcome = ShowSetupDialog(*dbc, nameLocked, hwndParent);
  bool ok;
  if (outcome != DialogOutcome::Unavailable) {
    ok = outcome == DialogOutcome::Ok;
  } else if (dbc->dsn.empty()) {
    InstallerPostError(ODBC_ERROR_INVALID_KEYWORD_VALUE, "DSN keyword/value missing.");
    ok = false;
  } else if (dbc->serverurl.empty()) {
    InstallerPostError(ODBC_ERROR_INVALID_KEYWORD_VALUE, "SERVER keyword/value missing.");
    ok = false;
  } else {
    ok = true;
  }
  if (!ok) return 0;
  ProfileLock lock;
  if (!LockProfile(lock)) return 0;
  return WriteDataSource(*dbc, driver, dbc->dsn, true) ? 1 : 0;
}

BOOL ConfigureDsn(HWND hwndParent, const std::string& driver, const std::string& attributes) {
  auto dbc = TemporaryRecord();
  // Reading and writing back under one lock; none is held while a dialog may be open.
  ProfileLock lock;
  if (!LockProfile(lock)) return 0;
  LoadDataSource(*dbc, attributes);
  TakeGivenPasswords(*dbc, attributes);
  const std::string loaded = dbc->dsn;
  if (hwndParent != nullptr) {
    OpenKeptPasswords(*dbc);
    lock.Release();
  }
  DialogOutcome outcome = ShowSetupDialog(*dbc, false, hwndParent);
  if (outcome == DialogOutcome::Cancelled) return 0;
  if (!lock.Held() && !LockProfile(lock)) return 0;
  if (outcome != DialogOutcome::Ok || dbc->dsn == loaded) return WriteDataSource(*dbc, driver, loaded, false) ? 1 : 0;
  // A rename writes the new data source before the old one goes, so a failure loses neither.
  const bool existed = !ReadDsnString(dbc->dsn, "Driver").empty();
  if (!WriteDataSource(*dbc, driver, loaded, true)) {
    if (!existed) InstallerRemoveDsn(dbc->dsn);
    return 0;
  }
  if (InstallerRemoveDsn(loaded)) return 1;
  Fail({ODBC_ERROR_REQUEST_FAILED,
        "The data source \"" + loaded + "\" was written as \"" + dbc->dsn + "\" but cannot be removed."});
  return 0;
}

BOOL RemoveDsn(const std::string& attributes) {
  auto dbc = TemporaryRecord();
  ProfileLock lock;
  if (!LockProfile(lock)) return 0;
  LoadDataSource(*dbc, attributes);
  return InstallerRemoveDsn(dbc->dsn) ? 1 : 0;
}

}  // namespace

BOOL ConfigDSN(HWND hwndParent, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszAttributes) {
  try {
    const std::string driver = lpszDriver != nullptr ? lpszDriver : "";
    switch (fRequest) {
      case ODBC_ADD_DSN:
        return AddDsn(hwndParent, driver, JoinSettingAttributes(lpszAttributes));
      case ODBC_CONFIG_DSN:
        return ConfigureDsn(hwndParent, driver, JoinSettingAttributes(lpszAttributes));
      case ODBC_REMOVE_DSN:
        return RemoveDsn(JoinSettingAttributes(lpszAttributes));
      default:
        InstallerPostError(ODBC_ERROR_INVALID_REQUEST_TYPE, "Invalid type of request.");
        return 0;
    }
  } catch (const std::bad_alloc&) {
    InstallerPostError(ODBC_ERROR_OUT_OF_MEM, "Out of memory.");
  } catch (const std::exception& e) {
    InstallerPostError(ODBC_ERROR_GENERAL_ERR, e.what());
  } catch (...) {
    InstallerPostError(ODBC_ERROR_GENERAL_ERR, "Data source setup failed.");
  }
  return 0;
}

BOOL ConfigDriver(HWND, WORD, LPCSTR, LPCSTR, LPSTR, WORD, WORD*) { return 1; }

BOOL ConfigTranslator(HWND, DWORD*) { return 1; }

}  // namespace setup
