/*
 * Keeps the state of the setup form's controls and moves it between the window, a connection
 * record and the server. The constructor sets defaults, FormCreate finds the start folder and
 * FillFromConnection loads a record; from then on the window edits through SetControlText and
 * SetControlChecked. BtnOKClick only checks the boxes, so the caller follows a true result with
 * SaveDialogToConnection. CopyTo does the copying for that and for BtnTestClick, which connects
 * with a record of its own. Stored passwords travel in the kept members while the boxes show a
 * placeholder.
 */
#include "setup/setup_dialog_model.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "api/entry_points.h"
#include "api/handle_lifecycle.h"
#include "core/data_source_settings.h"
#include "core/handles.h"
#include "core/url_display.h"
#include "platform/installer.h"
#include "server/connect_exchange.h"
#include "server/http_client.h"
#include "server/metadata_cache.h"
#include "setup/data_source_writer.h"
#include "sql/driver_version.h"

namespace {

using C = SetupControl;

// Defaults of the numeric boxes, used as well when a box holds no number.
// About 1 GB: the script streams its replies, so the budget bounds a reply, not the script's memory.
constexpr std::int32_t DefaultServerMemMax = 1000000;
constexpr std::int32_t DefaultSelMaxRows = 100000;
constexpr std::int32_t DefaultSelCacheSize = 1000;
constexpr std::int32_t DefaultSelCacheExpire = 5;
constexpr std::int32_t DefaultInsGroupSize = 1000;

// Only printed in the message of BtnOKClick; ValidDsnName decides whether a name passes, so the
// two have to agree.
constexpr int MaxDsnLength = 32;

// The text boxes stored as they are, with the key they are stored under and their label.
struct StoredBox {
  SetupControl control;
  const char* key;
  const char* label;
};
// BtnOKClick checks these in this order and stops at the first refused value. The name and the
// number boxes are absent because they have checks of their own there.
constexpr StoredBox StoredBoxes[] = {
    {C::EdtDesc, "DESCRIPTION", "Description:"}, {C::EdtURL, "SERVER", "URL:"},
    {C::EdtDBServer, "DBSERVER", "Database server:"}, {C::EdtUser, "USER", "User:"},
    {C::EdtDB, "DATABASE", "Database:"}, {C::EdtPHost, "PROXYHOST", "Host:"},
    {C::EdtPPort, "PROXYPORT", "Port:"}, {C::EdtPUser, "PROXYUSER", "User:"},
    {C::TraceDirEdit, "TRACEDIR", "Trace Directory:"},
};
// Indexed by SetupPage, so the order must follow that enum: TabSheet2 is 1 and gives "Proxy".
constexpr const char* PageTitles[] = {"General", "Proxy", "Trace", "Advanced"};

// The numeric boxes and their labels.
constexpr std::pair<SetupControl, const char*> NumberBoxes[] = {
    {C::MEdServerMemMax, "Server (KB):"}, {C::MEdSelMaxRows, "Rows returned:"},
    {C::MEdSelCacheSize, "Size (KB):"},   {C::MEdSelCacheExpire, "Expires (min):"},
    {C::MEdInsGroupSize, "Max. size (KB):"},
};

// Cuts control characters as well as spaces from both ends. The cast matters where char is signed:
// bytes of 128 and up, as in UTF-8 text, would be negative and be cut too. The result points into
// the argument, which must outlive it.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

std::int32_t NumberOr(std::string_view text, std::int32_t fallback) {
  std::int32_t value = 0;
  return ParseSettingInteger(TrimBlanks(text), value) ? value : fallback;
}

// An unset or empty HOME falls back to the account entry of the effective user; "" means that
// neither gave a directory.
std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// XDG_DOCUMENTS_DIR of user-dirs.dirs: "$HOME/..." or an absolute path, in double quotes.
std::string DocumentsFromUserDirs(const std::string& file, const std::string& home) {
  std::ifstream in(file);
  std::string line;
  constexpr std::string_view Key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    std::string_view text = TrimBlanks(line);
    // Lines that do not fit are skipped rather than ending the search, so the first usable entry
    // wins. A missing file just gives no lines and an empty result.
    if (text.substr(0, Key.size()) != Key) continue;
    text.remove_prefix(Key.size());
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') continue;
    text = text.substr(1, text.size() - 2);
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A backslash is dropped and the character after it taken as it is, so \" becomes a quote.
      // One at the very end has nothing to escape and stays.
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      path.push_back(text[i]);
    }
    // The character after $HOME must be a slash or the end, so "$HOMES/x" does not match. With
    // home "/home/u", "$HOME/Docs" gives "/home/u" plus "/Docs". Relative paths fail both tests
    // and the search goes on.
    if (path.rfind("$HOME", 0) == 0 && (path.size() == 5 || path[5] == '/')) return home + path.substr(5);
    if (!path.empty() && path.front() == '/') return path;
  }
  return {};
}

}  // namespace

std::string GetMyDocumentsDir() {
  const std::string home = HomeDirectory();
  if (home.empty()) return {};
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The first character test also covers an empty variable; a relative path is ignored in favour
  // of ~/.config.
  std::string configDir = config != nullptr && *config == '/' ? config : home + "/.config";
  std::string documents = DocumentsFromUserDirs(configDir + "/user-dirs.dirs", home);
  return documents.empty() ? home + "/Documents" : documents;
}

TSetup::TSetup() : allochandle(odbc::AllocHandle) {
  SetText(C::EdtPass, std::string(PasswordPlaceholder));
  SetText(C::EdtPPass, std::string(PasswordPlaceholder));
  // Must equal the text just put in the two boxes: CopyTo and the retyped test compare against it
  // to tell whether the user changed a password.
  shownpassword_ = shownproxypassword_ = std::string(PasswordPlaceholder);
  SetText(C::MEdServerMemMax, std::to_string(DefaultServerMemMax));
  SetText(C::MEdSelMaxRows, std::to_string(DefaultSelMaxRows));
  SetText(C::MEdSelCacheSize, std::to_string(DefaultSelCacheSize));
  SetText(C::MEdSelCacheExpire, std::to_string(DefaultSelCacheExpire));
  SetText(C::MEdInsGroupSize, std::to_string(DefaultInsGroupSize));
  // These settings reach a connection through connection-string keys only.
  for (C c : {C::CBxUTF8Remote, C::CBxUTF8Local, C::CBxUseSelCache, C::MEdSelCacheSize, C::MEdSelCacheExpire,
              C::CBxUseInsGroup, C::MEdInsGroupSize})
    State(c).enabled = false;
  State(C::CBxUTF8Remote).hint =
      "Check if VARINZEL has to communicate with the server using utf8. This is required for multi byte "
      "character support. ";
  State(C::CBxUTF8Local).hint =
      "Check if your applications use utf8 to communicate with ODBC. Corresponds with UTF8=YES in the "
      "connection string.";
  State(C::MEdServerMemMax).hint =
      "Memory limit for the script running on the http server. Decrease the number if you receive server "
      "error 500 messages.";
  State(C::MEdSelMaxRows).hint =
      "Maximum number of rows to retrieve fromp te server if no limit is specified by the application.";
  State(C::CBxUseSelCache).hint =
      "Checked if you want to cache select statements on your computer. The cache can increase performance "
      "considerably.";
  State(C::MEdSelCacheSize).hint = "Maximum memory uses by the cache on your computer.";
  State(C::MEdSelCacheExpire).hint =
      "Life time of cached select statements. Statements that are expired are re-sent to the http server if "
      "needed. ";
  State(C::CBxUseInsGroup).hint =
      "Checked if consecutive insert statements on the same table are grouped into one big  insert "
      "statement. This is usefull for loading larger tables. ";
  State(C::MEdInsGroupSize).hint =
      "Maximum size of the grouped insert statement. Put this sufficiently below the POST limit of your "
      "HTTP server and the maximum packet size of your database server. ";
}

// As the first virtual member not defined in the class, this decides under the common Itanium C++
// ABI that the virtual table is emitted with this source.
TSetup::~TSetup() = default;

// The view is not owned and must stay alive while it is set. Null is allowed: messages are then
// dropped and the busy cursor is left alone.
void TSetup::SetView(SetupDialogView* view) { view_ = view; }

// The enum value is the index, without a range check, so a new control needs its enumerator,
// SetupControlCount and its SetupControls entry changed together.
SetupControlState& TSetup::State(SetupControl control) { return controls_[static_cast<int>(control)]; }

const SetupControlState& TSetup::Control(SetupControl control) const {
  return controls_[static_cast<int>(control)];
}

const std::string& TSetup::Text(SetupControl control) const { return Control(control).text; }

// The way in for values set from code: no mask is applied, so a record's "-5" stays whole in a
// number box, while SetControlText would drop the minus sign.
void TSetup::SetText(SetupControl control, std::string text) {
  State(control).text = std::move(text);
  if (control == C::TraceDirEdit) TraceDirChange();
}

void TSetup::SetControlText(SetupControl control, std::string_view text) {
  const SetupControlInfo& info = ControlInfo(control);
  if (info.kind == SetupControlKind::CheckBox) return;
  if (info.kind != SetupControlKind::MaskedEdit) {
    SetText(control, std::string(text));
    return;
  }
  std::string kept;
  for (char c : text) {
    // Blanks count towards the limit too. With a limit of 9, "12a 34" is kept as "12 34", five of
    // the nine places.
    if (static_cast<int>(kept.size()) == info.maxlength) break;
    if ((c >= '0' && c <= '9') || c == ' ') kept.push_back(c);
  }
  SetText(control, std::move(kept));
}

void TSetup::SetControlChecked(SetupControl control, bool checked) {
  if (ControlInfo(control).kind != SetupControlKind::CheckBox) return;
  // Stored before the handlers run, as they read the new state from the control.
  State(control).checked = checked;
  if (control == C::CBxUTF8Local) CBxUTF8LocalClick();
  if (control == C::CBxUTF8Remote) CBxUTF8RemoteClick();
}

SetupPage TSetup::ActivePage() const { return page_; }
void TSetup::SetActivePage(SetupPage page) { page_ = page; }
SetupControl TSetup::FocusedControl() const { return focus_; }
const std::string& TSetup::InitialDirectory() const { return initialdir_; }

void TSetup::FormCreate() {
  initialdir_ = GetMyDocumentsDir();
  TraceDirChange();
  page_ = SetupPage::TabSheet1;
}

void TSetup::TraceDirChange() { State(C::TraceDirEdit).hint = Text(C::TraceDirEdit); }

// Together with CBxUTF8RemoteClick this keeps one rule: Local checked means Remote checked. Each
// handler acts on one direction only, checking here and unchecking there, so the calls back
// through SetControlChecked end after one step.
void TSetup::CBxUTF8LocalClick() {
  if (Control(C::CBxUTF8Local).checked) SetControlChecked(C::CBxUTF8Remote, true);
}

void TSetup::CBxUTF8RemoteClick() {
  if (!Control(C::CBxUTF8Remote).checked) SetControlChecked(C::CBxUTF8Local, false);
}

void TSetup::FillFromConnection(const tDRVDBC& dbc, bool nameLocked) {
  const TConfig& config = dbc.config;
  // A stored password shows as the placeholder; an empty one as an empty box.
  auto Shown = [](const std::string& password) {
    return password.empty() ? std::string() : std::string(PasswordPlaceholder);
  };
  SetText(C::EdtDSN, dbc.dsn);
  SetText(C::EdtURL, dbc.serverurl);
  SetText(C::EdtDB, dbc.database);
  SetText(C::EdtDBServer, dbc.dbserver);
  SetText(C::EdtDesc, dbc.description);
  SetText(C::EdtUser, dbc.loginuser);
  // The real password stays in this member and never enters a control, so the window module sees
  // only the placeholder.
  keptpassword_ = dbc.userpassword;
  shownpassword_ = Shown(dbc.userpassword);
  SetText(C::EdtPass, shownpassword_);
  SetText(C::EdtPHost, dbc.proxyhost);
  SetText(C::EdtPPort, dbc.proxyport);
  SetText(C::EdtPUser, dbc.proxyuser);
  keptproxypassword_ = dbc.proxypassword;
  shownproxypassword_ = Shown(dbc.proxypassword);
  SetText(C::EdtPPass, shownproxypassword_);
  // Kept for FormShow, which reports it, and for CopyTo, which hands it back unless a password was
  // retyped.
  passworderror_ = dbc.passworderror;
  SetControlChecked(C::CBxTraceSQL, config.tracesql);
  SetControlChecked(C::CBxTraceODBC, config.traceodbc);
  SetControlChecked(C::CBxUTF8Local, config.utf8);
  SetControlChecked(C::CBxUTF8Remote, config.utf8remote);
  SetText(C::TraceDirEdit, config.tracedir);
  SetControlChecked(C::CBxUseSelCache, config.useselcache);
  SetControlChecked(C::CBxUseInsGroup, config.useinsgroup);
  SetText(C::MEdSelCacheSize, std::to_string(config.selcachesize));
  SetText(C::MEdSelCacheExpire, std::to_string(config.selcacheexpire));
  SetText(C::MEdInsGroupSize, std::to_string(config.insgroupsize));
  SetText(C::MEdSelMaxRows, std::to_string(config.selmaxrows));
  SetText(C::MEdServerMemMax, std::to_string(config.servermemmax));
  // BtnOKClick reads this flag to skip the name check; the enabled state is only for the window,
  // as SetControlText does not look at it.
  namelocked_ = nameLocked;
  State(C::EdtDSN).enabled = !nameLocked;
}

void TSetup::CopyTo(tDRVDBC& dbc, bool forTest) const {
  TConfig& config = dbc.config;
  // The placeholder in a box means the password is not changed.
  auto Password = [&](C box, const std::string& shown, const std::string& kept) {
    const std::string& text = Text(box);
    // A box counts as unchanged only if it holds the placeholder now and was filled with it. With
    // "abc" stored, a box left alone gives back "abc". With an empty password stored, the box
    // started empty, so whatever is typed is taken literally.
    if (text != PasswordPlaceholder || shown != PasswordPlaceholder) return text;
    if (!kept.empty()) return kept;
    // Reached when no record was filled in: shown still has the constructor's placeholder and kept
    // is empty. A save then writes the placeholder into the record, a test uses no password.
    return forTest ? std::string() : text;
  };
  dbc.dsn = Text(C::EdtDSN);
  dbc.serverurl = Text(C::EdtURL);
  dbc.database = Text(C::EdtDB);
  dbc.dbserver = Text(C::EdtDBServer);
  dbc.description = Text(C::EdtDesc);
  dbc.loginuser = Text(C::EdtUser);
  dbc.userpassword = Password(C::EdtPass, shownpassword_, keptpassword_);
  // The kept password can be the placeholder itself, as KeepStoredPasswords sets it when the
  // stored one cannot be read. It must not go to the server as a password.
  if (forTest && dbc.userpassword == PasswordPlaceholder) dbc.userpassword.clear();
  dbc.proxyhost = Text(C::EdtPHost);
  dbc.proxyport = Text(C::EdtPPort);
  dbc.proxyuser = Text(C::EdtPUser);
  dbc.proxypassword = Password(C::EdtPPass, shownproxypassword_, keptproxypassword_);
  if (forTest && dbc.proxypassword == PasswordPlaceholder) dbc.proxypassword.clear();
  config.tracesql = Control(C::CBxTraceSQL).checked;
  config.traceodbc = Control(C::CBxTraceODBC).checked;
  config.utf8 = Control(C::CBxUTF8Local).checked;
  config.utf8remote = Control(C::CBxUTF8Remote).checked;
  config.tracedir = Text(C::TraceDirEdit);
  config.useselcache = Control(C::CBxUseSelCache).checked;
  config.useinsgroup = Control(C::CBxUseInsGroup).checked;
  // Numbers are parsed without their outer blanks, so " 500 " gives 500; a box that cannot be
  // parsed gives the default passed here.
  config.selcachesize = NumberOr(Text(C::MEdSelCacheSize), DefaultSelCacheSize);
  config.selcacheexpire = NumberOr(Text(C::MEdSelCacheExpire), DefaultSelCacheExpire);
  config.insgroupsize = NumberOr(Text(C::MEdInsGroupSize), DefaultInsGroupSize);
  config.selmaxrows = NumberOr(Text(C::MEdSelMaxRows), DefaultSelMaxRows);
  config.servermemmax = NumberOr(Text(C::MEdServerMemMax), DefaultServerMemMax);
  // A password typed in replaces one that could not be decrypted.
  bool retyped = Text(C::EdtPass) != shownpassword_ || Text(C::EdtPPass) != shownproxypassword_;
  // Changing either password box drops the error for both. A test leaves its record's own field
  // alone.
  if (!forTest) dbc.passworderror = retyped ? std::string() : passworderror_;
}

void TSetup::SaveDialogToConnection(tDRVDBC& dbc) const { CopyTo(dbc, false); }

void TSetup::Show(const std::string& text) {
  if (view_ != nullptr) view_->ShowMessage(text);
}

// Needs SetView to have been called, since Show drops the text when there is no view.
void TSetup::FormShow() {
  if (passworderror_.empty()) return;
  Show("The stored password cannot be read here:\n\r" + passworderror_ +
       "\n\rIt is kept as stored unless you type a new one.");
}

// Reports only the first failure. A locked name is not checked, as the user cannot edit it; AddDsn
// checks such a name before the dialog opens.
bool TSetup::BtnOKClick() {
  if (!namelocked_ && !ValidDsnName(Text(C::EdtDSN))) {
    char message[256];
    std::snprintf(message, sizeof message,
                  "Invalid Data Source Name!\n\rThe name is limited to %d characters and should not contain the "
                  "[]{}(),;?*=!@ characters.",
                  MaxDsnLength);
    Show(message);
    page_ = SetupPage::TabSheet1;
    focus_ = C::EdtDSN;
    return false;
  }
  if (Text(C::EdtURL).empty()) {
    Show("You need to specify the url of the server hosting the connection to the database.");
    page_ = SetupPage::TabSheet1;
    focus_ = C::EdtURL;
    return false;
  }
  for (const StoredBox& box : StoredBoxes) {
    DsnWriteError error;
    if (CheckDsnValue(box.key, Text(box.control), error)) continue;
    const SetupPage page = ControlInfo(box.control).page;
    // The page is named because labels repeat: "User:" stands on both General and Proxy.
    Show(std::string("The box \"") + box.label + "\" on the page " + PageTitles[static_cast<int>(page)] +
         " cannot be stored.\n\r" + error.text);
    page_ = page;
    focus_ = box.control;
    return false;
  }
  // A number box holds a 32-bit number or only blanks (its default).
  for (const auto& [box, label] : NumberBoxes) {
    std::string_view text = TrimBlanks(Text(box));
    std::int32_t value = 0;
    // The mask alone is not enough: ten digits fit some boxes, yet 9999999999 is above 2147483647.
    // Blank boxes pass here and get their default in CopyTo.
    if (text.empty() || ParseSettingInteger(text, value)) continue;
    const SetupPage page = ControlInfo(box).page;
    Show(std::string("The box \"") + label + "\" on the page " + PageTitles[static_cast<int>(page)] +
         " needs a whole number from -2147483648 to 2147483647.");
    page_ = page;
    focus_ = box;
    return false;
  }
  return true;
}

// Asks the server for its variables, so it has to run while the connection is open.
std::string TSetup::TestReport(const tDRVDBC& dbc) const {
  std::string product, version, legal;
  GetDriverVersionInfo(product, version, legal);
  // The return value is not looked at; if nothing is put in value, the report just has a gap
  // there.
  auto Variable = [&](std::string_view name) {
    std::string value;
    GetServerVariable(dbc, name, value);
    return value;
  };
  std::string name, serverVersion;
  switch (dbc.backend) {
    case beOracle:
      name = Variable("PRODUCT");
      serverVersion = Variable("VERSION");
      break;
    case beMaxDB:
      name = "MaxDB";
      serverVersion = Variable("KernelVersion");
      break;
    case beDB2:
      name = Variable("DBNAME");
      serverVersion = Variable("VERSION");
      break;
    case beMySQL:
    // Any backend without a case of its own is asked for the MySQL variable names.
    default:
      name = Variable("version_comment");
      serverVersion = Variable("version");
      break;
  }
  std::string script, scriptVersion;
  // Without server information the script lines stay in the report with empty values.
  if (dbc.serverinfo != nullptr) {
    script = dbc.serverinfo->filename;
    scriptVersion = dbc.serverinfo->version;
  }
  return "Connection succesfull.\n\n\r" + product + "\n\r Version: " + version + "\n\n\r" +
         "Database Server:\n\r Script: " + script + "\n\r Version: " + scriptVersion + "\n\r Database: " + name +
         " " + serverVersion;
}

void TSetup::BtnTestClick() {
  auto Busy = [&](bool busy) {
    if (view_ == nullptr) return;
    view_->SetBusyCursor(busy);
    // Lets the window handle its waiting events before the connection attempt blocks this thread.
    if (busy) view_->ProcessPendingEvents();
  };
  Busy(true);
  SQLHANDLE env = SQL_NULL_HANDLE, hdbc = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(allochandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    Busy(false);
    return;
  }
  if (!SQL_SUCCEEDED(allochandle(SQL_HANDLE_DBC, env, &hdbc))) {
    // Each early return frees what was allocated so far and restores the cursor, without a
    // message.
    odbc::FreeHandle(SQL_HANDLE_ENV, env);
    Busy(false);
    return;
  }
  tDRVDBC& dbc = *static_cast<tDRVDBC*>(hdbc);
  // BtnOKClick has not run at this point, so the values are copied unchecked.
  CopyTo(dbc, true);
  std::string message;
  if (ConnectToServer(dbc)) {
    // The report comes before CloseConnection because it still queries the server.
    message = TestReport(dbc);
    Busy(false);
    CloseConnection(dbc);
  } else {
    Busy(false);
    // A reference into the connection record, so the message has to be built before the handle is
    // freed below.
    const std::string& detail = dbc.diag.detail;
    message = !detail.empty() ? "Connection failed: Error:" + detail
                              : "Connection failed: HOST:" + UrlForDisplay(dbc.serverurl) + " Could not connect";
  }
  Show(message);
  // The connection goes before the environment it was allocated from, as ODBC requires.
  odbc::FreeHandle(SQL_HANDLE_DBC, hdbc);
  odbc::FreeHandle(SQL_HANDLE_ENV, env);
}
