// The setup dialog TSetup apart from any window toolkit: its controls' state, the checks on
// OK, the copy into a connection record and the connection test. The window module shows it
// and forwards the user's actions; tests drive it directly.
#pragma once

#include <sql.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

struct tDRVDBC;

enum class SetupControl : int {
  EdtDSN, EdtDesc, EdtURL, EdtDBServer, EdtUser, EdtPass, EdtDB,
  EdtPHost, EdtPPort, EdtPUser, EdtPPass,
  CBxTraceSQL, CBxTraceODBC, TraceDirEdit,
  CBxUTF8Remote, CBxUTF8Local, MEdServerMemMax, MEdSelMaxRows,
  CBxUseSelCache, MEdSelCacheSize, MEdSelCacheExpire, CBxUseInsGroup, MEdInsGroupSize,
};
inline constexpr int SetupControlCount = 23;

enum class SetupPage : int { TabSheet1, TabSheet2, TabSheet3, TabSheet4 };

enum class SetupControlKind { Edit, PasswordEdit, CheckBox, DirectoryEdit, MaskedEdit };

struct SetupControlInfo {
  const char* name;
  SetupPage page;
  SetupControlKind kind;
  int maxlength;  // masked edits: digits they take; 0 for no limit
};

// In SetupControl order.
inline constexpr std::array<SetupControlInfo, SetupControlCount> SetupControls = {{
    {"EdtDSN", SetupPage::TabSheet1, SetupControlKind::Edit, 0},
    {"EdtDesc", SetupPage::TabSheet1, SetupControlKind::Edit, 0},
    {"EdtURL", SetupPage::TabSheet1, SetupControlKind::Edit, 0},
    {"EdtDBServer", SetupPage::TabSheet1, SetupControlKind::Edit, 0},
    {"EdtUser", SetupPage::TabSheet1, SetupControlKind::Edit, 0},
    {"EdtPass", SetupPage::TabSheet1, SetupControlKind::PasswordEdit, 0},
    {"EdtDB", SetupPage::TabSheet1, SetupControlKind::Edit, 0},
    {"EdtPHost", SetupPage::TabSheet2, SetupControlKind::Edit, 0},
    {"EdtPPort", SetupPage::TabSheet2, SetupControlKind::Edit, 0},
    {"EdtPUser", SetupPage::TabSheet2, SetupControlKind::Edit, 0},
    {"EdtPPass", SetupPage::TabSheet2, SetupControlKind::PasswordEdit, 0},
    {"CBxTraceSQL", SetupPage::TabSheet3, SetupControlKind::CheckBox, 0},
    {"CBxTraceODBC", SetupPage::TabSheet3, SetupControlKind::CheckBox, 0},
    {"TraceDirEdit", SetupPage::TabSheet3, SetupControlKind::DirectoryEdit, 0},
    {"CBxUTF8Remote", SetupPage::TabSheet4, SetupControlKind::CheckBox, 0},
    {"CBxUTF8Local", SetupPage::TabSheet4, SetupControlKind::CheckBox, 0},
    {"MEdServerMemMax", SetupPage::TabSheet4, SetupControlKind::MaskedEdit, 9},
    {"MEdSelMaxRows", SetupPage::TabSheet4, SetupControlKind::MaskedEdit, 10},
    {"CBxUseSelCache", SetupPage::TabSheet4, SetupControlKind::CheckBox, 0},
    {"MEdSelCacheSize", SetupPage::TabSheet4, SetupControlKind::MaskedEdit, 9},
    {"MEdSelCacheExpire", SetupPage::TabSheet4, SetupControlKind::MaskedEdit, 10},
    {"CBxUseInsGroup", SetupPage::TabSheet4, SetupControlKind::CheckBox, 0},
    {"MEdInsGroupSize", SetupPage::TabSheet4, SetupControlKind::MaskedEdit, 10},
}};

inline constexpr const SetupControlInfo& ControlInfo(SetupControl control) {
  return SetupControls[static_cast<int>(control)];
}

struct SetupControlState {
  std::string text;  // edits
  bool checked = false;
  bool enabled = true;
  std::string hint;  // shown on hover when not empty
};

// What the window does for the model. Messages are modal: ShowMessage returns when the user
// has closed the box.
class SetupDialogView {
 public:
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void SetBusyCursor(bool busy) = 0;
  virtual void ProcessPendingEvents() = 0;

 protected:
  ~SetupDialogView() = default;
};

// The window module calls only the virtual members, so it needs no symbol of the driver.
class TSetup {
 public:
  TSetup();
  virtual ~TSetup();
  TSetup(const TSetup&) = delete;
  TSetup& operator=(const TSetup&) = delete;

  // The window's side.
  virtual void SetView(SetupDialogView* view);
  virtual const SetupControlState& Control(SetupControl control) const;
  // A user's edit; a masked edit keeps only digits and blanks, up to its length.
  virtual void SetControlText(SetupControl control, std::string_view text);
  // A click or a state set from code; runs the box's click handler.
  virtual void SetControlChecked(SetupControl control, bool checked);
  virtual SetupPage ActivePage() const;
  virtual void SetActivePage(SetupPage page);
  // Where the focus goes after a check on OK failed.
  virtual SetupControl FocusedControl() const;
  // Where the directory picker starts browsing.
  virtual const std::string& InitialDirectory() const;
  virtual void BtnTestClick();
  // True when the dialog may close with OK; else the reason was shown and the page and focus set.
  virtual bool BtnOKClick();
  // The window is on screen: says what the user must know before editing (a stored password
  // that cannot be read here).
  virtual void FormShow();

  // The driver's side.
  void FormCreate();
  // Fills the controls from the record; the name box is disabled when the name is locked.
  void FillFromConnection(const tDRVDBC& dbc, bool nameLocked);
  // Copies every control into the record.
  void SaveDialogToConnection(tDRVDBC& dbc) const;

  // Handlers.
  void TraceDirChange();
  void CBxUTF8LocalClick();
  void CBxUTF8RemoteClick();

  // Allocates the Test button's handles; the driver's own SQLAllocHandle unless replaced.
  std::function<SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)> allochandle;

 private:
  SetupControlState& State(SetupControl control);
  const std::string& Text(SetupControl control) const;
  void SetText(SetupControl control, std::string text);
  // The record as the controls say; the connection test never sends the placeholder.
  void CopyTo(tDRVDBC& dbc, bool forTest) const;
  std::string TestReport(const tDRVDBC& dbc) const;
  void Show(const std::string& text);

  std::array<SetupControlState, SetupControlCount> controls_;
  SetupPage page_ = SetupPage::TabSheet1;
  SetupControl focus_ = SetupControl::EdtDSN;
  std::string initialdir_;
  bool namelocked_ = false;
  // Stored passwords are never put in the boxes: a box holding the placeholder keeps the
  // record's password, which waits here.
  std::string keptpassword_, keptproxypassword_;
  std::string shownpassword_, shownproxypassword_;
  std::string passworderror_;
  SetupDialogView* view_ = nullptr;
};

// The user's documents folder (XDG documents directory, ~/Documents when unset); "" when no
// home directory is known.
std::string GetMyDocumentsDir();

// The window module, loaded only when a window is to be shown.
inline constexpr int SetupWindowAbi = 2;
inline constexpr const char* SetupWindowModuleName = "libZELVARINqxgtk.so";
inline constexpr const char* SetupWindowEntryName = "ZelvarinRunSetupWindow";
enum SetupWindowResult : int { SetupWindowUnavailable = 0, SetupWindowOk = 1, SetupWindowCancelled = 2 };
// int ZelvarinRunSetupWindow(int abi, TSetup* form): shows the form modally.
using SetupWindowEntry = int (*)(int abi, TSetup* form);
