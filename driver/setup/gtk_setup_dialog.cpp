// The setup window in GTK 3. The driver loads this module only when a window is to be shown;
// the window shows a TSetup and forwards every user action to it.
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "setup/setup_dialog_model.h"

namespace {

using C = SetupControl;

constexpr const char* Caption = "ZELAVRIN Data Source Setup";

// The form holds the state and the widgets only mirror it. A signal handler passes the user's
// change to TSetup, then Refresh copies the whole form back, because one change may alter other
// controls. GTK calls plain functions, so the handlers are static and get the window through self.
class SetupWindow final : public SetupDialogView {
 public:
  explicit SetupWindow(TSetup& form) : form_(form) {}
  // The form belongs to the caller and outlives the window; without this it would keep a pointer
  // to a destroyed view.
  ~SetupWindow() { form_.SetView(nullptr); }

  int Run();

  void ShowMessage(const std::string& text) override;
  void SetBusyCursor(bool busy) override;
  void ProcessPendingEvents() override;

 private:
  GtkWidget* Build();
  GtkWidget* Page(const char* name, const char* title);
  GtkWidget* Grid();
  void AddEdit(GtkWidget* grid, int row, const char* label, C control);
  GtkWidget* AddCheck(GtkWidget* box, const char* label, C control);
  GtkWidget* DirectoryEdit(C control);
  GtkWidget* Frame(const char* title, GtkWidget* child);
  void Refresh();
  void Close(int result);
  void BrowseDirectory();

  static void OnEntryChanged(GtkEditable* editable, gpointer self);
  static void OnMaskedInsert(GtkEditable* editable, gchar* text, gint length, gint* position, gpointer self);
  static void OnToggled(GtkToggleButton* button, gpointer self);
  static void OnTest(GtkButton*, gpointer self);
  static void OnOK(GtkButton*, gpointer self);
  static void OnCancel(GtkButton*, gpointer self);
  static void OnBrowse(GtkButton*, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static void OnSwitchPage(GtkNotebook*, GtkWidget*, guint page, gpointer self);

  TSetup& form_;
  GtkWidget* window_ = nullptr;
  GtkWidget* notebook_ = nullptr;
  // Indexed by the SetupControl value. Build must fill each slot, since Refresh goes through them
  // all without a null test.
  std::array<GtkWidget*, SetupControlCount> widgets_{};
  // Exists only while Run waits for the user; Close ends it.
  GMainLoop* loop_ = nullptr;
  // Starts as cancelled, so only an accepted OK changes the outcome.
  int result_ = SetupWindowCancelled;
  // True while Refresh writes to the widgets. GTK sends the same signals for changes made by code
  // as for the user's, and the handlers use this flag to ignore the former.
  bool refreshing_ = false;
  // Set through SetBusyCursor. Events can be processed while the form is at work, and this flag
  // makes Test, OK, Cancel and closing do nothing then.
  bool busy_ = false;
};

// Reads back the number stored under "setup-control" by AddEdit, DirectoryEdit and AddCheck. A
// widget without it would pass for the control with value 0, so each input widget connected to a
// handler that calls this needs the data.
C ControlOf(GtkWidget* widget) {
  return static_cast<C>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "setup-control")));
}

GtkWidget* Label(const char* text) {
  GtkWidget* label = gtk_label_new(text);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  return label;
}

GtkWidget* SetupWindow::Grid() {
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 8);
  return grid;
}

// Needs notebook_ to exist. Pages are numbered in the order of these calls, and Refresh and
// OnSwitchPage cast that number from and to SetupPage, so the order of the calls in Build must
// follow the enumeration.
GtkWidget* SetupWindow::Page(const char* name, const char* title) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_name(box, name);
  gtk_container_set_border_width(GTK_CONTAINER(box), 6);
  gtk_notebook_append_page(GTK_NOTEBOOK(notebook_), box, gtk_label_new(title));
  return box;
}

GtkWidget* SetupWindow::Frame(const char* title, GtkWidget* child) {
  GtkWidget* frame = gtk_frame_new(title);
  gtk_container_add(GTK_CONTAINER(frame), child);
  return frame;
}

// Two widgets are in play: entry goes into the grid, edit takes the text. They are the same except
// for a directory, where entry is the box that holds the edit and its browse button.
void SetupWindow::AddEdit(GtkWidget* grid, int row, const char* label, C control) {
  const SetupControlInfo& info = ControlInfo(control);
  GtkWidget* entry = info.kind == SetupControlKind::DirectoryEdit ? DirectoryEdit(control) : gtk_entry_new();
  // DirectoryEdit has to run first, as it puts the inner edit into widgets_, where this line picks
  // it up.
  GtkWidget* edit = info.kind == SetupControlKind::DirectoryEdit ? widgets_[static_cast<int>(control)] : entry;
  if (info.kind != SetupControlKind::DirectoryEdit) {
    gtk_widget_set_name(edit, info.name);
    g_object_set_data(G_OBJECT(edit), "setup-control", GINT_TO_POINTER(static_cast<int>(control)));
    widgets_[static_cast<int>(control)] = edit;
  }
  gtk_widget_set_hexpand(entry, TRUE);
  // Enter in the box presses the window's default button, which Build sets to OK.
  gtk_entry_set_activates_default(GTK_ENTRY(edit), TRUE);
  if (info.kind == SetupControlKind::PasswordEdit) {
    gtk_entry_set_visibility(GTK_ENTRY(edit), FALSE);
    gtk_entry_set_invisible_char(GTK_ENTRY(edit), '*');
    gtk_entry_set_input_purpose(GTK_ENTRY(edit), GTK_INPUT_PURPOSE_PASSWORD);
  }
  if (info.kind == SetupControlKind::MaskedEdit) {
    gtk_entry_set_max_length(GTK_ENTRY(edit), info.maxlength);
    gtk_entry_set_width_chars(GTK_ENTRY(edit), info.maxlength + 1);
    gtk_entry_set_input_purpose(GTK_ENTRY(edit), GTK_INPUT_PURPOSE_DIGITS);
    gtk_widget_set_hexpand(entry, FALSE);
    // This signal comes before the text goes in, so the handler can still refuse it; "changed"
    // comes afterwards and reports the result to the form.
    g_signal_connect(edit, "insert-text", G_CALLBACK(OnMaskedInsert), this);
  }
  g_signal_connect(edit, "changed", G_CALLBACK(OnEntryChanged), this);
  GtkWidget* caption = Label(label);
  // The captions have no underlined letter, but the link also tells assistive technology which box
  // the caption names.
  gtk_label_set_mnemonic_widget(GTK_LABEL(caption), edit);
  gtk_grid_attach(GTK_GRID(grid), caption, 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), entry, 1, row, 1, 1);
}

// Registers the inner edit in widgets_ and returns the box around it. OnBrowse writes to
// TraceDirEdit whatever control is given here, so a second directory box would need a handler of
// its own.
GtkWidget* SetupWindow::DirectoryEdit(C control) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  GtkWidget* edit = gtk_entry_new();
  gtk_widget_set_name(edit, ControlInfo(control).name);
  g_object_set_data(G_OBJECT(edit), "setup-control", GINT_TO_POINTER(static_cast<int>(control)));
  widgets_[static_cast<int>(control)] = edit;
  gtk_widget_set_hexpand(edit, TRUE);
  GtkWidget* browse = gtk_button_new_with_label("...");
  gtk_widget_set_name(browse, "TraceDirBrowse");
  g_signal_connect(browse, "clicked", G_CALLBACK(OnBrowse), this);
  gtk_box_pack_start(GTK_BOX(box), edit, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), browse, FALSE, FALSE, 0);
  return box;
}

GtkWidget* SetupWindow::AddCheck(GtkWidget* box, const char* label, C control) {
  GtkWidget* check = gtk_check_button_new_with_label(label);
  gtk_widget_set_name(check, ControlInfo(control).name);
  g_object_set_data(G_OBJECT(check), "setup-control", GINT_TO_POINTER(static_cast<int>(control)));
  widgets_[static_cast<int>(control)] = check;
  // Sent for changes made by code too, which is why OnToggled tests refreshing_.
  g_signal_connect(check, "toggled", G_CALLBACK(OnToggled), this);
  gtk_box_pack_start(GTK_BOX(box), check, FALSE, FALSE, 0);
  return check;
}

// Creates the widgets without showing them or filling in values; Run does both afterwards. Each
// widget is owned by its container, so destroying window_ frees the whole tree, and the pointers
// in widgets_ are not to be used after that.
GtkWidget* SetupWindow::Build() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, "TSetup");
  gtk_window_set_title(GTK_WINDOW(window_), Caption);
  gtk_window_set_default_size(GTK_WINDOW(window_), 389, 376);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
  gtk_window_set_icon_name(GTK_WINDOW(window_), "network-server");
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);

  GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(outer), 8);
  gtk_container_add(GTK_CONTAINER(window_), outer);

  notebook_ = gtk_notebook_new();
  gtk_widget_set_name(notebook_, "PageControl1");
  gtk_box_pack_start(GTK_BOX(outer), notebook_, TRUE, TRUE, 0);

  GtkWidget* general = Grid();
  gtk_box_pack_start(GTK_BOX(Page("TabSheet1", "General")), general, FALSE, FALSE, 0);
  AddEdit(general, 0, "Data source name:", C::EdtDSN);
  AddEdit(general, 1, "Description:", C::EdtDesc);
  AddEdit(general, 2, "URL:", C::EdtURL);
  AddEdit(general, 3, "Database server:", C::EdtDBServer);
  AddEdit(general, 4, "User:", C::EdtUser);
  AddEdit(general, 5, "Password:", C::EdtPass);
  AddEdit(general, 6, "Database:", C::EdtDB);

  GtkWidget* proxy = Grid();
  gtk_box_pack_start(GTK_BOX(Page("TabSheet2", "Proxy")), proxy, FALSE, FALSE, 0);
  AddEdit(proxy, 0, "Host:", C::EdtPHost);
  AddEdit(proxy, 1, "Port:", C::EdtPPort);
  AddEdit(proxy, 2, "User:", C::EdtPUser);
  AddEdit(proxy, 3, "Password:", C::EdtPPass);

  GtkWidget* trace = Page("TabSheet3", "Trace");
  AddCheck(trace, "Trace SQL", C::CBxTraceSQL);
  AddCheck(trace, "Trace ODBC calls", C::CBxTraceODBC);
  GtkWidget* traceGrid = Grid();
  // The page already has a border of its own; the grid's would indent this row further than the
  // check boxes above it.
  gtk_container_set_border_width(GTK_CONTAINER(traceGrid), 0);
  gtk_box_pack_start(GTK_BOX(trace), traceGrid, FALSE, FALSE, 0);
  AddEdit(traceGrid, 0, "Trace Directory:", C::TraceDirEdit);

  GtkWidget* advanced = Page("TabSheet4", "Advanced");
  GtkWidget* charset = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_set_border_width(GTK_CONTAINER(charset), 6);
  AddCheck(charset, "Server uses utf8", C::CBxUTF8Remote);
  AddCheck(charset, "Applications use utf8 ", C::CBxUTF8Local);
  gtk_box_pack_start(GTK_BOX(advanced), Frame("Character set", charset), FALSE, FALSE, 0);

  GtkWidget* select = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(select), 6);
  GtkWidget* limits = Grid();
  AddEdit(limits, 0, "Server (KB):", C::MEdServerMemMax);
  AddEdit(limits, 1, "Rows returned:", C::MEdSelMaxRows);
  gtk_box_pack_start(GTK_BOX(select), Frame("Limits", limits), TRUE, TRUE, 0);
  GtkWidget* cache = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_set_border_width(GTK_CONTAINER(cache), 6);
  AddCheck(cache, "Use select cache", C::CBxUseSelCache);
  GtkWidget* cacheGrid = Grid();
  gtk_container_set_border_width(GTK_CONTAINER(cacheGrid), 0);
  AddEdit(cacheGrid, 0, "Size (KB):", C::MEdSelCacheSize);
  AddEdit(cacheGrid, 1, "Expires (min):", C::MEdSelCacheExpire);
  gtk_box_pack_start(GTK_BOX(cache), cacheGrid, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(select), Frame("Cache", cache), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(advanced), Frame("Select statements", select), FALSE, FALSE, 0);

  GtkWidget* group = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(group), 6);
  AddCheck(group, "Use insert grouping", C::CBxUseInsGroup);
  GtkWidget* groupGrid = Grid();
  gtk_container_set_border_width(GTK_CONTAINER(groupGrid), 0);
  AddEdit(groupGrid, 0, "Max. size (KB):", C::MEdInsGroupSize);
  gtk_box_pack_start(GTK_BOX(group), groupGrid, FALSE, FALSE, 0);
  GtkWidget* groupFrame = Frame("Group insert statements", group);
  // A widget takes input only when its parents do, so the whole group stays grey even where
  // Refresh enables a single control inside it. The stored values are still shown.
  gtk_widget_set_sensitive(groupFrame, FALSE);
  gtk_box_pack_start(GTK_BOX(advanced), groupFrame, FALSE, FALSE, 0);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(outer), buttons, FALSE, FALSE, 0);
  GtkWidget* test = gtk_button_new_with_label("Test");
  gtk_widget_set_name(test, "BtnTest");
  gtk_widget_set_size_request(test, 75, 25);
  g_signal_connect(test, "clicked", G_CALLBACK(OnTest), this);
  gtk_box_pack_start(GTK_BOX(buttons), test, FALSE, FALSE, 0);
  GtkWidget* ok = gtk_button_new_with_label("OK");
  gtk_widget_set_name(ok, "BtnOK");
  gtk_widget_set_size_request(ok, 75, 25);
  // Must come before gtk_window_set_default below, which accepts only a widget that can be the
  // default.
  gtk_widget_set_can_default(ok, TRUE);
  g_signal_connect(ok, "clicked", G_CALLBACK(OnOK), this);
  // Packing from the end puts the first button outermost: OK at the far right, Cancel to its left.
  gtk_box_pack_end(GTK_BOX(buttons), ok, FALSE, FALSE, 0);
  GtkWidget* cancel = gtk_button_new_with_label("Cancel");
  gtk_widget_set_name(cancel, "BtnCancel");
  gtk_widget_set_size_request(cancel, 75, 25);
  g_signal_connect(cancel, "clicked", G_CALLBACK(OnCancel), this);
  gtk_box_pack_end(GTK_BOX(buttons), cancel, FALSE, FALSE, 0);
  gtk_window_set_default(GTK_WINDOW(window_), ok);

  // Connected after the pages are added: adding the first page makes GTK switch to it, and the
  // handler would report that to the form as the user's choice.
  g_signal_connect(notebook_, "switch-page", G_CALLBACK(OnSwitchPage), this);
  return window_;
}

// Puts the form's state on screen.
void SetupWindow::Refresh() {
  // Stays set until the page has been switched too, so that none of the changes below comes back
  // to the form as user input.
  refreshing_ = true;
  for (int i = 0; i < SetupControlCount; ++i) {
    const SetupControlState& state = form_.Control(static_cast<C>(i));
    GtkWidget* widget = widgets_[i];
    // Values are written only where they differ. Setting an entry's text moves its cursor to the
    // start, which would disturb typing if it happened after each key.
    if (ControlInfo(static_cast<C>(i)).kind == SetupControlKind::CheckBox) {
      if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) != (state.checked ? TRUE : FALSE))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), state.checked);
    } else if (state.text != gtk_entry_get_text(GTK_ENTRY(widget))) {
      // A numeric box shows a stored number whole, even one longer than it takes when typed.
      const int length = static_cast<int>(state.text.size());
      // Done before the text is set, because GTK cuts text to the maximum length. With a maxlength
      // of 5, a stored "1234567" raises the limit to 7; a later "250" from the form brings it back
      // to 5.
      if (ControlInfo(static_cast<C>(i)).kind == SetupControlKind::MaskedEdit)
        gtk_entry_set_max_length(GTK_ENTRY(widget), std::max(ControlInfo(static_cast<C>(i)).maxlength, length));
      gtk_entry_set_text(GTK_ENTRY(widget), state.text.c_str());
    }
    // Compares the widget's own flag, not the effect of a greyed parent, so a control inside the
    // disabled group is not set again on each pass.
    if ((gtk_widget_get_sensitive(widget) != FALSE) != state.enabled) gtk_widget_set_sensitive(widget, state.enabled);
    // A null text removes the tooltip, so a hint that has gone does not linger.
    gtk_widget_set_tooltip_text(widget, state.hint.empty() ? nullptr : state.hint.c_str());
  }
  int page = static_cast<int>(form_.ActivePage());
  if (gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook_)) != page)
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook_), page);
  refreshing_ = false;
}

void SetupWindow::ShowMessage(const std::string& text) {
  // A line break of the message texts is "\n\r" or "\n\n\r"; the carriage returns show as nothing.
  std::string shown;
  for (char c : text)
    if (c != '\r') shown.push_back(c);
  // The text goes in as an argument of "%s", so that a percent sign in it is not read as a format.
  // gtk_dialog_run below returns only when the user has dismissed the box.
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                          "%s", shown.c_str());
  gtk_widget_set_name(box, "SetupMessage");
  gtk_window_set_title(GTK_WINDOW(box), Caption);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

void SetupWindow::SetBusyCursor(bool busy) {
  // Set before the early return, so the flag is right even when the window has no surface yet to
  // carry a cursor.
  busy_ = busy;
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (surface == nullptr) return;
  GdkCursor* cursor = busy ? gdk_cursor_new_for_display(gdk_window_get_display(surface), GDK_WATCH) : nullptr;
  // A null cursor brings back the inherited one. The surface keeps its own reference, so the one
  // from creating the cursor is released below.
  gdk_window_set_cursor(surface, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
}

// Handles what is waiting and returns without blocking. User actions are dispatched here as well,
// so handlers can run in the middle of the form's work; busy_ guards against that.
void SetupWindow::ProcessPendingEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Only records the result and ends the loop. The window still exists when this returns, so the
// calling handler can finish; Run destroys it.
void SetupWindow::Close(int result) {
  result_ = result;
  if (g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
}

void SetupWindow::BrowseDirectory() {
  GtkWidget* chooser = gtk_file_chooser_dialog_new("Trace Directory:", GTK_WINDOW(window_),
                                                   GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                   GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  const std::string& current = form_.Control(C::TraceDirEdit).text;
  // Starts in the typed directory if it exists, else in the form's initial one; when that is empty
  // too, GTK chooses.
  const std::string& start = !current.empty() && g_file_test(current.c_str(), G_FILE_TEST_IS_DIR)
                                 ? current
                                 : form_.InitialDirectory();
  if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    // Null when the chosen folder has no local path; the box then keeps its text. The string
    // belongs to the caller and is freed with g_free.
    gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (folder != nullptr) {
      // Goes to the form, not to the entry; the Refresh at the end shows it, also when the user
      // cancelled and nothing changed.
      form_.SetControlText(C::TraceDirEdit, folder);
      g_free(folder);
    }
  }
  gtk_widget_destroy(chooser);
  Refresh();
}

void SetupWindow::OnEntryChanged(GtkEditable* editable, gpointer self) {
  auto* window = static_cast<SetupWindow*>(self);
  if (window->refreshing_) return;
  window->form_.SetControlText(ControlOf(GTK_WIDGET(editable)), gtk_entry_get_text(GTK_ENTRY(editable)));
  window->Refresh();
}

// The numeric boxes take digits and blanks only from the user; what the form puts there shows
// as it is.
void SetupWindow::OnMaskedInsert(GtkEditable* editable, gchar* text, gint length, gint*, gpointer self) {
  if (static_cast<SetupWindow*>(self)->refreshing_) return;
  // GTK may pass -1 for text that ends with a NUL.
  if (length < 0) length = static_cast<gint>(strlen(text));
  for (gint i = 0; i < length; ++i) {
    // Checks bytes, which is enough: no byte of a multi-byte UTF-8 character falls among the
    // digits or the blank. One wrong character refuses the whole insertion, so pasting "12a" adds
    // nothing.
    if ((text[i] < '0' || text[i] > '9') && text[i] != ' ') {
      // Keeps GTK's own handler, which would insert the text, from running.
      g_signal_stop_emission_by_name(editable, "insert-text");
      gtk_widget_error_bell(GTK_WIDGET(editable));
      return;
    }
  }
}

void SetupWindow::OnToggled(GtkToggleButton* button, gpointer self) {
  auto* window = static_cast<SetupWindow*>(self);
  if (window->refreshing_) return;
  window->form_.SetControlChecked(ControlOf(GTK_WIDGET(button)), gtk_toggle_button_get_active(button) != FALSE);
  window->Refresh();
}

void SetupWindow::OnTest(GtkButton*, gpointer self) {
  auto* window = static_cast<SetupWindow*>(self);
  // Drops a click that arrives while an earlier action is still at work.
  if (window->busy_) return;
  window->form_.BtnTestClick();
  window->Refresh();
}

void SetupWindow::OnOK(GtkButton*, gpointer self) {
  auto* window = static_cast<SetupWindow*>(self);
  if (window->busy_) return;
  // False means the form has not accepted the input, and the window stays open.
  if (window->form_.BtnOKClick()) {
    window->Close(SetupWindowOk);
    return;
  }
  // Comes before the focus is moved, so that the form's active page is in front and its controls
  // are enabled; a hidden or greyed box could not take the focus.
  window->Refresh();
  gtk_widget_grab_focus(window->widgets_[static_cast<int>(window->form_.FocusedControl())]);
}

void SetupWindow::OnCancel(GtkButton*, gpointer self) {
  auto* window = static_cast<SetupWindow*>(self);
  if (!window->busy_) window->Close(SetupWindowCancelled);
}

void SetupWindow::OnBrowse(GtkButton*, gpointer self) { static_cast<SetupWindow*>(self)->BrowseDirectory(); }

gboolean SetupWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<SetupWindow*>(self);
  // While the form is busy the request is dropped, and the user has to close the window again
  // later.
  if (!window->busy_) window->Close(SetupWindowCancelled);
  return TRUE;  // the window is destroyed when the loop has ended
}

gboolean SetupWindow::OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  // FALSE passes the key on to the focused widget; returning TRUE here would make typing
  // impossible.
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  OnCancel(nullptr, self);
  return TRUE;
}

void SetupWindow::OnSwitchPage(GtkNotebook*, GtkWidget*, guint page, gpointer self) {
  auto* window = static_cast<SetupWindow*>(self);
  // A page turned by Refresh came from the form and is not reported back. No Refresh follows, as
  // the notebook is already changing the page.
  if (!window->refreshing_) window->form_.SetActivePage(static_cast<SetupPage>(page));
}

// Shows the window and waits for the user. Build comes before SetView because the view's methods
// use window_.
int SetupWindow::Run() {
  Build();
  form_.SetView(this);
  gtk_widget_show_all(window_);
  // Fills the window before FormShow runs; the second Refresh picks up what FormShow changed.
  Refresh();
  form_.FormShow();
  Refresh();
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  gtk_widget_destroy(window_);
  window_ = nullptr;
  // Lets GTK finish taking the window off the screen now, as the host may not run a GTK loop that
  // would do it later.
  ProcessPendingEvents();
  return result_;
}

// True once GTK can be used. A success is remembered; after a failure the next call skips the
// first-time steps and tries gtk_init_check again.
bool StartToolkit() {
  static bool tried = false;
  static bool started = false;
  if (started) return true;
  if (!tried) {
    tried = true;
    // The host's locale is the host's business; a host that runs GTK already has a display.
    if (gdk_display_get_default() != nullptr) return started = true;
    // Works only before GTK is initialised, which would otherwise set the locale of the whole
    // process.
    gtk_disable_setlocale();
  }
  started = gtk_init_check(nullptr, nullptr) != FALSE;
  return started;
}

}  // namespace

// Exported with C linkage and default visibility so that it can be found by its plain name at run
// time. The version number is compared before form is touched, because driver and module must
// agree on the layout of TSetup. The form stays the caller's; the window lives only for this call.
extern "C" __attribute__((visibility("default"))) int ZelvarinRunSetupWindow(int abi, TSetup* form) {
  if (abi != SetupWindowAbi || form == nullptr || !StartToolkit()) return SetupWindowUnavailable;
  SetupWindow window(*form);
  return window.Run();
}
