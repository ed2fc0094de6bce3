/*
 * Runs the setup form for a connection record and tells the caller how it ended. ShowSetupDialog
 * first turns away calls without a parent or a display, then, holding windowLock, gets the window
 * module's entry, prepares a TSetup and hands it over. The record is written back only on Ok.
 */
#include "api/setup_dialog.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "core/handles.h"
#include "setup/setup_dialog_model.h"
#include "sql/driver_version.h"

namespace {

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The window module lies next to the driver library; it stays loaded once loaded, as the
// toolkit cannot be unloaded.
SetupWindowEntry WindowModule() {
  static std::once_flag once;
  static SetupWindowEntry entry = nullptr;
  std::call_once(once, [] {
    std::string path = DriverLibraryPath();
    std::size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + SetupWindowModuleName;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // entry stays null and the load is not tried again, as call_once counts this return as done.
    if (module == nullptr) return;
    entry = reinterpret_cast<SetupWindowEntry>(::dlsym(module, SetupWindowEntryName));
  });
  return entry;
}

// One window at a time: the toolkit belongs to one thread.
std::mutex windowLock;

}  // namespace

DialogOutcome ShowSetupDialog(tDRVDBC& dbc, bool nameLocked, void* parentWindow) {
  if (parentWindow == nullptr || !DisplayNamed()) return DialogOutcome::Unavailable;
  std::lock_guard<std::mutex> hold(windowLock);
  SetupWindowEntry run = WindowModule();
  if (run == nullptr) return DialogOutcome::Unavailable;
  TSetup form;
  form.FormCreate();
  // A record without a name that is not locked keeps the constructor's defaults in the form.
  if (!dbc.dsn.empty() || nameLocked) form.FillFromConnection(dbc, nameLocked);
  switch (run(SetupWindowAbi, &form)) {
    case SetupWindowOk:
      form.SaveDialogToConnection(dbc);
      return DialogOutcome::Ok;
    case SetupWindowCancelled:
      return DialogOutcome::Cancelled;
    default:
      return DialogOutcome::Unavailable;
  }
}
