// The real setup window under a private Xvfb: the driver library is loaded as the installer
// and applications load it, and a robot on the window's own main loop types and clicks.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <odbcinst.h>
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/data_source_settings.h"
#include "core/handles.h"
#include "fake_server.h"
#include "private_odbc_config.h"

namespace {

// XvfbEnvironment fills this before the first test. SetupWindow skips its tests while it is empty,
// and otherwise InChild exports it as DISPLAY.
std::string xdisplay;  // ":N" of the private server, "" when Xvfb is missing
// Signalled in TearDown only when above zero, since kill with -1 would go to every process the
// user may signal.
pid_t xserver = -1;

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Falls back to the usual system directories when PATH is not set. The first match wins, as in a
  // shell.
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// One Xvfb for the program, on a display number it picks itself.
class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string program = FindProgram("Xvfb");
    // A missing Xvfb is no failure: xdisplay stays empty and the window tests skip themselves.
    if (program.empty()) return;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    xserver = ::fork();
    ASSERT_GE(xserver, 0);
    if (xserver == 0) {
      ::close(fds[0]);
      // Xvfb gets the number of the pipe's write end as text. The descriptor survives the exec
      // because pipe does not mark it close-on-exec.
      std::string fd = std::to_string(fds[1]);
      ::execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
              "1024x768x24", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its own write end, so if Xvfb dies early the read below meets end of
    // file instead of waiting forever. The number is then empty and the assertion reports it.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not report a display";
    xdisplay = ":" + number;
  }
  void TearDown() override {
    if (xserver > 0) {
      ::kill(xserver, SIGTERM);
      ::waitpid(xserver, nullptr, 0);
    }
  }
};
// Registered during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest takes ownership and
// deletes the object, so nothing here does.
const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Searches depth first, starting with the widget itself, and returns the first match or null.
GtkWidget* FindIn(GtkWidget* widget, const std::string& name) {
  if (name == gtk_widget_get_name(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  // GTK's callback is a plain function that cannot capture, so this closure travels as its data
  // pointer. The walk ends before visit goes out of scope. It cannot be stopped halfway, so once
  // something is found the remaining children are passed over.
  std::function<void(GtkWidget*)> visit = [&](GtkWidget* child) {
    if (found == nullptr) found = FindIn(child, name);
  };
  // Unlike gtk_container_foreach, forall also visits the internal children of composite widgets.
  gtk_container_forall(
      GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) { (*static_cast<std::function<void(GtkWidget*)>*>(data))(child); },
      &visit);
  return found;
}

// Finds a window by widget name. A widget that was given no name answers with its type name, which
// is how the file chooser is found.
GtkWidget* Toplevel(const std::string& name) {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = all; item != nullptr && found == nullptr; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    // A window that exists but is not yet on screen does not count, so steps that wait for it keep
    // waiting.
    if (name == gtk_widget_get_name(window) && gtk_widget_get_mapped(window)) found = window;
  }
  // Frees the list alone; the windows in it still belong to GTK.
  g_list_free(all);
  return found;
}

// Steps run one after the other on the main loop of whatever window is open; a step returns
// false while what it waits for is not there yet.
class Robot {
 public:
  using Step = std::function<bool()>;
  // Build the robot before the call that opens the window, because that call blocks until the
  // window closes. The timer starts to fire once the window runs its main loop. It holds the
  // robot's address, so the robot must stay where it is.
  explicit Robot(std::vector<Step> steps) : steps_(std::move(steps)) {
    start_ = std::chrono::steady_clock::now();
    source_ = g_timeout_add(40, &Robot::Tick, this);
  }
  ~Robot() {
    // Without this a timer still pending would call Tick on a destroyed robot. 0 means that Tick
    // has already ended the source.
    if (source_ != 0) g_source_remove(source_);
  }
  bool Finished() const { return next_ == steps_.size(); }

 private:
  static gboolean Tick(gpointer self) {
    auto* robot = static_cast<Robot*>(self);
    // Tested first, so next_ is not used as an index once it has passed the last step.
    if (robot->Finished()) {
      robot->source_ = 0;
      return G_SOURCE_REMOVE;
    }
    // The 30 seconds run from construction and cover the whole script, not a single step.
    if (std::chrono::steady_clock::now() - robot->start_ > std::chrono::seconds(30)) {
      ADD_FAILURE() << "robot stuck at step " << robot->next_;
      robot->source_ = 0;
      // The message box is answered before the form, as its modal loop runs on top of the form's.
      // Closing both lets the blocked driver call return, so the test fails instead of hanging.
      if (GtkWidget* box = Toplevel("SetupMessage")) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
      if (GtkWidget* form = Toplevel("TSetup")) gtk_window_close(GTK_WINDOW(form));
      return G_SOURCE_REMOVE;
    }
    // Runs at most one step per tick, so the window can handle its events in between. A step that
    // returns false is tried again 40 ms later.
    if (robot->steps_[robot->next_]()) ++robot->next_;
    return G_SOURCE_CONTINUE;
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  guint source_ = 0;
  std::chrono::steady_clock::time_point start_;
};

// Looks the control up afresh on each call; the result is null when the form is not on screen or
// has no such control.
GtkWidget* Control(const std::string& name) {
  GtkWidget* form = Toplevel("TSetup");
  return form != nullptr ? FindIn(form, name) : nullptr;
}

// Robot steps.
Robot::Step WaitForForm() {
  return [] { return Toplevel("TSetup") != nullptr; };
}
Robot::Step Type(const std::string& name, const std::string& text) {
  // Captures copies, because the step runs long after this function and its arguments are gone.
  return [=] {
    gtk_entry_set_text(GTK_ENTRY(Control(name)), text.c_str());
    return true;
  };
}
// A click may open a modal loop of its own, so it runs from a source apart from the robot's.
Robot::Step Click(const std::string& name) {
  return [=] {
    // GLib does not dispatch a source again while its callback is still running. A modal loop
    // opened from inside Tick would thus stop the robot, and nobody would answer the box.
    g_idle_add(
        [](gpointer data) {
          auto* target = static_cast<std::string*>(data);
          // Found when the click takes place, not when the step is made. If the control has gone
          // by then, nothing is clicked.
          if (GtkWidget* button = Control(*target)) gtk_button_clicked(GTK_BUTTON(button));
          // The idle source runs once, so it owns the name and frees it here.
          delete target;
          return G_SOURCE_REMOVE;
        },
        new std::string(name));
    // The step counts as done before the click has happened, so a following step that depends on
    // the result must wait for it, as AnswerMessage does.
    return true;
  };
}
Robot::Step Check(std::function<void()> body) {
  // The step completes whatever the checks in body find, so a failed expectation is recorded and
  // the script still goes on to close the window.
  return [=] {
    body();
    return true;
  };
}
// Waits for a message box, keeps its text and closes it.
Robot::Step AnswerMessage(std::string* text) {
  // text is written when the step runs, so the string it points to must outlive the robot.
  return [=] {
    GtkWidget* box = Toplevel("SetupMessage");
    if (box == nullptr) return false;
    gchar* shown = nullptr;
    // g_object_get hands out a copy of the text, which is why it is freed below.
    g_object_get(box, "text", &shown, nullptr);
    *text = shown != nullptr ? shown : "";
    g_free(shown);
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    return true;
  };
}
// Saves what the window shows when ZELVARIN_SETUP_SNAPSHOT names a PNG file.
Robot::Step Snapshot() {
  return [] {
    const char* file = std::getenv("ZELVARIN_SETUP_SNAPSHOT");
    GtkWidget* form = Toplevel("TSetup");
    // The step succeeds without a picture too, so a run that does not ask for one is not held up.
    if (file == nullptr || form == nullptr) return true;
    GdkWindow* surface = gtk_widget_get_window(form);
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface));
    if (shot != nullptr) {
      gdk_pixbuf_save(shot, file, "png", nullptr, nullptr);
      g_object_unref(shot);
    }
    return true;
  };
}

std::string EntryText(const std::string& name) { return gtk_entry_get_text(GTK_ENTRY(Control(name))); }

using Section = std::map<std::string, std::string>;

// Returns an empty map when the section is missing, and the tests use that to show that nothing
// was saved. If a key is repeated, its last value stays.
Section ReadSection(const std::string& path, const std::string& name) {
  std::istringstream in(PrivateOdbcConfig::ReadFile(path));
  Section section;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') {
      inside = line == "[" + name + "]";
      continue;
    }
    // Splits at the first equals sign, so a value may contain more of them. "SELMAXROWS = -5"
    // becomes the key "SELMAXROWS" and the value "-5" once the spaces next to the sign are
    // trimmed.
    std::size_t equals = line.find('=');
    if (!inside || equals == std::string::npos) continue;
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    section[key] = value;
  }
  return section;
}

// Builds the list ConfigDSN expects: entries that each end in NUL, then one more NUL. {"DSN=n",
// "SERVER=u"} becomes "DSN=n\0SERVER=u\0\0". With no entries the one NUL added here is followed by
// the string's own terminator.
std::string Attributes(std::initializer_list<std::string> entries) {
  std::string list;
  for (const std::string& e : entries) list.append(e).push_back('\0');
  list.push_back('\0');
  return list;
}

// The fake server's answer to the connection test. The report is expected to join version_comment
// and version into "MariaDB Server 10.11.6".
const std::string ConnectReply =
    R"({"VERSION":"2.5","FILENAME":"gateway.php","DBTYPE":"MySQL","READONLY":"0","CHARSET":"utf8mb4",)"
    R"("VARIABLES":[{"VARIABLE_NAME":"version_comment","VALUE":"MariaDB Server"},)"
    R"({"VARIABLE_NAME":"version","VALUE":"10.11.6"}],"DATABASES":[]})";

// The driver library as the installer and the Driver Manager load it.
struct Driver {
  Driver() {
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test. RTLD_LOCAL
    // keeps the library's symbols apart from the program's, so tests reach them through Get.
    handle = ::dlopen(ZELVARIN_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << ::dlerror();
  }
  ~Driver() {
    if (handle != nullptr) ::dlclose(handle);
  }
  template <class F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(::dlsym(handle, name));
  }
  BOOL ConfigDSN(WORD request, const std::string& attributes, bool withWindow = true) {
    // Only the address matters: a non-null parent asks for the window, and null asks ConfigDSN to
    // work without one.
    int window = 0;
    auto* config = Get<BOOL(HWND, WORD, LPCSTR, LPCSTR)>("ConfigDSN");
    return config(withWindow ? &window : nullptr, request, PrivateOdbcConfig::DriverName, attributes.c_str());
  }
  void* handle = nullptr;
};

class SetupWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (xdisplay.empty()) GTEST_SKIP() << "Xvfb is not installed";
  }
  // Runs body in a child that sees the private configuration and the private display.
  void InChild(const std::function<void()>& body) {
    // The variables have to be set before the driver loads and starts GTK in the child. What body
    // changes in memory stays in the child, so checks on such values belong inside body; the
    // parent sees the files. The alarm comes after the robot's 30 seconds, so a stuck step is
    // reported first.
    config_.RunInChild([&] {
      ::setenv("DISPLAY", xdisplay.c_str(), 1);
      ::unsetenv("WAYLAND_DISPLAY");
      ::setenv("GDK_BACKEND", "x11", 1);
      ::setenv("NO_AT_BRIDGE", "1", 1);
      ::setenv("GSETTINGS_BACKEND", "memory", 1);
      ::alarm(90);  // a window nobody closes ends the child
      body();
    });
  }
  // Reads the file again on each call, so it shows what the latest child wrote.
  Section User(const std::string& name) const { return ReadSection(config_.UserIni(), name); }
  PrivateOdbcConfig config_;
};

TEST_F(SetupWindow, AddWithNameLockedTestsAndSaves) {
  std::string report;
  InChild([&] {
    FakeServer server;
    server.SetResponder([](const RecordedRequest&) { return FakeReply::Text(ConnectReply); });
    Driver driver;
    Robot robot({
        WaitForForm(),
        Check([] {
          GtkWidget* name = Control("EdtDSN");
          // The name came with the request, so its box is filled and cannot be edited.
          EXPECT_EQ(EntryText("EdtDSN"), "locked");
          EXPECT_FALSE(gtk_widget_get_sensitive(name));
          EXPECT_FALSE(gtk_widget_get_sensitive(Control("CBxUTF8Remote")));
          EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(Control("EdtPass"))));
          EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(Toplevel("TSetup"))), "ZELAVRIN Data Source Setup");
          EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(Control("PageControl1"))), 0);
        }),
        Type("EdtUser", "alice"),
        Type("EdtPass", "pw"),
        Snapshot(),
        Click("BtnTest"),
        AnswerMessage(&report),
        Check([] {
          // The numeric boxes refuse letters.
          GtkEditable* rows = GTK_EDITABLE(Control("MEdSelMaxRows"));
          // "12x" must be refused as a whole. If just the x were dropped, the 77 typed after it
          // would give 1277 and not the 77 checked in the saved section.
          gtk_editable_delete_text(rows, 0, -1);
          gint at = 0;
          gtk_editable_insert_text(rows, "12x", 3, &at);
          gtk_editable_insert_text(rows, "77", 2, &at);
        }),
        Click("BtnOK"),
    });
    // Blocks until the robot has closed the window. 1 means that the data source was saved.
    EXPECT_EQ(driver.ConfigDSN(ODBC_ADD_DSN, Attributes({"DSN=locked", "SERVER=" + server.Url()})), 1);
    EXPECT_TRUE(robot.Finished());
    // Fatal, because the next line reads the first request.
    ASSERT_GE(server.RequestCount(), 1u);
    // The test button must use what has been typed, as nothing is saved at this point.
    EXPECT_NE(server.Requests()[0].body.find("user=alice&pwd=pw&"), std::string::npos);
    EXPECT_EQ(report.rfind("Connection succesfull.\n\n", 0), 0u) << report;
    EXPECT_NE(report.find("Database: MariaDB Server 10.11.6"), std::string::npos) << report;
    EXPECT_EQ(report.find('\r'), std::string::npos);
  });
  Section locked = User("locked");
  EXPECT_EQ(locked["USER"], "alice");
  // The stored value carries a prefix and is not the "pw" that was typed.
  EXPECT_EQ(locked["PASSWORD"].rfind("zvp1:", 0), 0u);
  EXPECT_EQ(locked["SELMAXROWS"], "77");
}

TEST_F(SetupWindow, InvalidNameKeepsTheWindowOpenUntilCancel) {
  std::string message;
  InChild([&] {
    Driver driver;
    Robot robot({
        WaitForForm(),
        Check([] {
          EXPECT_TRUE(gtk_widget_get_sensitive(Control("EdtDSN")));
          // The rename test sees the same text for a data source with a stored password, so the
          // box does not reveal whether there is one.
          EXPECT_EQ(EntryText("EdtPass"), "tulipbox");
          EXPECT_EQ(EntryText("MEdSelMaxRows"), "100000");
          // Leaves the first page, so that the check for page 0 after the refusal proves that the
          // window turned back to the faulty box.
          gtk_notebook_set_current_page(GTK_NOTEBOOK(Control("PageControl1")), 2);
        }),
        Type("EdtDSN", "bad[name"),
        Type("EdtURL", "http://h/"),
        Click("BtnOK"),
        AnswerMessage(&message),
        Check([] {
          EXPECT_NE(Toplevel("TSetup"), nullptr);
          EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(Control("PageControl1"))), 0);
          EXPECT_TRUE(gtk_widget_is_focus(Control("EdtDSN")));
        }),
        Click("BtnCancel"),
    });
    EXPECT_EQ(driver.ConfigDSN(ODBC_ADD_DSN, Attributes({})), 0);
    EXPECT_TRUE(robot.Finished());
    // A '[' in the name would upset the section header that the name becomes in the ini file.
    EXPECT_EQ(message.rfind("Invalid Data Source Name!\nThe name is limited to 32 characters", 0), 0u) << message;
  });
  EXPECT_TRUE(User("bad[name").empty());
}

TEST_F(SetupWindow, TraceDirectoryPickerStartsInTheDocumentsFolder) {
  const std::string documents = config_.HomeDir() + "/Documents";
  // Made before the window opens, so the picker has a folder to start in.
  ASSERT_EQ(::mkdir(documents.c_str(), 0700), 0);
  InChild([&] {
    Driver driver;
    std::string opened;
    Robot robot({
        WaitForForm(),
        Click("TraceDirBrowse"),
        [&] {
          // The chooser has no name of its own, so it is looked up by its type name.
          GtkWidget* chooser = Toplevel("GtkFileChooserDialog");
          if (chooser == nullptr) return false;
          gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
          if (folder == nullptr) return false;  // still loading
          opened = folder;
          g_free(folder);
          // Cancelling the picker leaves the directory box to the next step, which types the path.
          gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
          return true;
        },
        Type("TraceDirEdit", "/var/tmp/zelvarin-trace"),
        Check([] {
          gchar* hint = gtk_widget_get_tooltip_text(Control("TraceDirEdit"));
          EXPECT_STREQ(hint, "/var/tmp/zelvarin-trace");
          g_free(hint);
        }),
        Click("CBxTraceODBC"),
        Click("BtnOK"),
    });
    EXPECT_EQ(driver.ConfigDSN(ODBC_ADD_DSN, Attributes({"DSN=t", "SERVER=http://h/"})), 1);
    EXPECT_TRUE(robot.Finished());
    EXPECT_EQ(opened, documents);
  });
  Section t = User("t");
  EXPECT_EQ(t["TRACEDIR"], "/var/tmp/zelvarin-trace");
  // The step clicks the box once and so toggles it: YES also shows that it started unticked.
  EXPECT_EQ(t["TRACEODBC"], "YES");
}

TEST_F(SetupWindow, RenameMovesTheDataSourceWithItsPassword) {
  InChild([&] {
    Driver driver;
    // Created without a window in a child of its own, so the second child has nothing but the
    // stored files to start from.
    EXPECT_EQ(driver.ConfigDSN(ODBC_ADD_DSN, Attributes({"DSN=a", "SERVER=http://h/", "PASSWORD=kept"}), false), 1);
  });
  InChild([&] {
    Driver driver;
    Robot robot({
        WaitForForm(),
        Check([] {
          EXPECT_TRUE(gtk_widget_get_sensitive(Control("EdtDSN")));
          EXPECT_EQ(EntryText("EdtPass"), "tulipbox");  // the stored password stays out of the window
        }),
        Type("EdtDSN", "b"),
        Click("BtnOK"),
    });
    // The robot changes the name and leaves the password box alone, so the password has to be
    // carried over from the old section.
    EXPECT_EQ(driver.ConfigDSN(ODBC_CONFIG_DSN, Attributes({"DSN=a"})), 1);
    EXPECT_TRUE(robot.Finished());
  });
  EXPECT_TRUE(User("a").empty());
  EXPECT_EQ(User("b")["SERVER"], "http://h/");
  EXPECT_EQ(User("b")["PASSWORD"].rfind("zvp1:", 0), 0u);
  InChild([&] {
    tDRVDBC dbc;
    // Loads the data source in a child, where the private configuration applies, and gets the
    // original password back under the new name.
    EXPECT_TRUE(LoadDataSource(dbc, "DSN=b"));
    EXPECT_EQ(dbc.userpassword, "kept");
  });
}

TEST_F(SetupWindow, PasswordThatCannotBeReadHereIsKeptAndSaidSo) {
  InChild([&] {
    Driver driver;
    EXPECT_EQ(driver.ConfigDSN(ODBC_ADD_DSN, Attributes({"DSN=k", "SERVER=http://h/", "PASSWORD=kept"}), false), 1);
  });
  // Kept so that the exact stored text can be compared after the edit.
  const std::string sealed = User("k")["PASSWORD"];
  ASSERT_EQ(sealed.rfind("zvp1:", 0), 0u);
  InChild([&] {
    std::string notice;
    // A different key directory makes the stored password unreadable for this child, though the
    // data source itself still loads.
    const std::string otherKeys = config_.Root() + "/other-keys";
    ::setenv("ZELVARIN_KEY_DIR", otherKeys.c_str(), 1);
    Driver driver;
    // The notice comes up before the form, so it has to be answered first.
    Robot robot({
        AnswerMessage(&notice),
        WaitForForm(),
        Check([] { EXPECT_EQ(EntryText("EdtPass"), "tulipbox"); }),
        Type("EdtDesc", "edited elsewhere"),
        Click("BtnOK"),
    });
    EXPECT_EQ(driver.ConfigDSN(ODBC_CONFIG_DSN, Attributes({"DSN=k"})), 1);
    EXPECT_TRUE(robot.Finished());
    EXPECT_NE(notice.find("The stored password cannot be read here"), std::string::npos) << notice;
  });
  EXPECT_EQ(User("k")["DESCRIPTION"], "edited elsewhere");
  // Saving another field must write the unreadable password back unchanged, neither emptied nor
  // sealed anew.
  EXPECT_EQ(User("k")["PASSWORD"], sealed);
}

TEST_F(SetupWindow, TextThatCannotBeStoredNamesItsBox) {
  InChild([&] {
    Driver driver;
    std::string pasted, overlong;
    // Two boxes are wrong at once and are reported one at a time: first the description on page 0,
    // then, once that is mended, the proxy user on page 1.
    Robot robot({
        WaitForForm(),
        Type("EdtDSN", "pasted"),
        Type("EdtURL", "http://h/"),
        Type("EdtDesc", "first line\n[evil]\nDriver=ZELVARIN"),
        Type("EdtPUser", std::string(1000, 'p')),
        Click("BtnOK"),
        AnswerMessage(&pasted),
        Check([] {
          EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(Control("PageControl1"))), 0);
          EXPECT_TRUE(gtk_widget_is_focus(Control("EdtDesc")));
        }),
        Type("EdtDesc", "one line"),
        Click("BtnOK"),
        AnswerMessage(&overlong),
        Check([] {
          EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(Control("PageControl1"))), 1);
          EXPECT_TRUE(gtk_widget_is_focus(Control("EdtPUser")));
        }),
        Type("EdtPUser", "proxyuser"),
        Click("BtnOK"),
    });
    EXPECT_EQ(driver.ConfigDSN(ODBC_ADD_DSN, Attributes({})), 1);
    EXPECT_TRUE(robot.Finished());
    EXPECT_NE(pasted.find("\"Description:\" on the page General"), std::string::npos) << pasted;
    EXPECT_NE(pasted.find("control character"), std::string::npos) << pasted;
    EXPECT_NE(overlong.find("\"User:\" on the page Proxy"), std::string::npos) << overlong;
    EXPECT_NE(overlong.find("too long"), std::string::npos) << overlong;
  });
  // Written as it was pasted, the middle line would have opened a section of its own in the ini
  // file.
  EXPECT_TRUE(User("evil").empty());
  EXPECT_EQ(User("pasted")["DESCRIPTION"], "one line");
  EXPECT_EQ(User("pasted")["PROXYUSER"], "proxyuser");
}

TEST_F(SetupWindow, RenameThatCannotBeWrittenKeepsTheOldDataSource) {
  InChild([&] {
    Driver driver;
    EXPECT_EQ(driver.ConfigDSN(ODBC_ADD_DSN, Attributes({"DSN=a", "SERVER=http://h/", "PASSWORD=kept"}), false), 1);
  });
  // The whole section is kept, so the comparison at the end also notices a changed or lost key.
  const Section before = User("a");
  InChild([&] {
    // No key can be made here, so the new password cannot be stored under the new name.
    const std::string noKeys = config_.Root() + "/no-keys";
    // A plain file where a directory is needed stops the key from being made even for root, whom a
    // permission bit would not stop.
    PrivateOdbcConfig::WriteFile(noKeys, "a file, not a directory");
    ::setenv("ZELVARIN_KEY_DIR", noKeys.c_str(), 1);
    Driver driver;
    std::string notice;  // the stored password cannot be read here either
    Robot robot({
        AnswerMessage(&notice),
        WaitForForm(),
        Type("EdtDSN", "b"),
        Type("EdtPass", "new password"),
        Click("BtnOK"),
    });
    // 0 reports that the save failed. The old section must then be intact and the new one absent,
    // so the old one may not be removed before the new one is complete.
    EXPECT_EQ(driver.ConfigDSN(ODBC_CONFIG_DSN, Attributes({"DSN=a"})), 0);
    EXPECT_TRUE(robot.Finished());
  });
  EXPECT_EQ(User("a"), before);
  EXPECT_TRUE(User("b").empty());
}

TEST_F(SetupWindow, StoredNumbersShowWholeAndTypedOnesAreChecked) {
  // Written by hand, so the window meets numbers that did not pass through its own checks.
  PrivateOdbcConfig::WriteFile(config_.UserIni(), "[n]\nDriver = ZELVARIN\nSERVER = http://h/\n"
                                                  "SERVERMEMMAX = 1234567890\nSELMAXROWS = -5\n");
  InChild([&] {
    Driver driver;
    std::string refused;
    Robot robot({
        WaitForForm(),
        Check([] {
          EXPECT_EQ(EntryText("MEdServerMemMax"), "1234567890");
          // A stored negative number is shown as it is, although the box limits what can be typed.
          EXPECT_EQ(EntryText("MEdSelMaxRows"), "-5");
        }),
        Type("MEdSelMaxRows", "9999999999"),  // beyond 32 bits
        Click("BtnOK"),
        AnswerMessage(&refused),
        Check([] {
          // The refusal turns to the page that holds the faulty box and puts the focus there.
          EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(Control("PageControl1"))), 3);
          EXPECT_TRUE(gtk_widget_is_focus(Control("MEdSelMaxRows")));
        }),
        Type("MEdSelMaxRows", "250"),
        Click("BtnOK"),
    });
    EXPECT_EQ(driver.ConfigDSN(ODBC_CONFIG_DSN, Attributes({"DSN=n"})), 1);
    EXPECT_TRUE(robot.Finished());
    EXPECT_NE(refused.find("\"Rows returned:\" on the page Advanced needs a whole number"), std::string::npos)
        << refused;
  });
  // The number that was not touched comes through the save with its ten digits unchanged.
  EXPECT_EQ(User("n")["SERVERMEMMAX"], "1234567890");
  EXPECT_EQ(User("n")["SELMAXROWS"], "250");
}

TEST_F(SetupWindow, DriverConnectPromptsWithTheNameLocked) {
  InChild([&] {
    FakeServer server;
    server.SetResponder([](const RecordedRequest&) { return FakeReply::Text(ConnectReply); });
    Driver driver;
    // The functions come from the library itself, so the calls go straight to the driver with no
    // Driver Manager between.
    auto* allocHandle = driver.Get<SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle");
    auto* setEnvAttr = driver.Get<SQLRETURN(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetEnvAttr");
    auto* driverConnect = driver.Get<SQLRETURN(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                               SQLSMALLINT*, SQLUSMALLINT)>("SQLDriverConnect");
    auto* disconnect = driver.Get<SQLRETURN(SQLHDBC)>("SQLDisconnect");
    auto* freeHandle = driver.Get<SQLRETURN(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle");
    SQLHANDLE env = nullptr, dbc = nullptr;
    ASSERT_EQ(allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    // ODBC wants the version set before a connection is allocated from the environment.
    setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    int window = 0;
    // Cancels first and then confirms on the same handle, which shows that a cancelled prompt
    // leaves the connection usable.
    for (bool confirm : {false, true}) {
      SCOPED_TRACE(confirm ? "OK" : "Cancel");
      // Each pass needs a new robot, since a finished one does not start over.
      Robot robot({
          WaitForForm(),
          Check([] {
            EXPECT_EQ(EntryText("EdtDSN"), "");
            EXPECT_FALSE(gtk_widget_get_sensitive(Control("EdtDSN")));
          }),
          Type("EdtURL", server.Url()),
          Type("EdtUser", "bob"),
          Click(confirm ? "BtnOK" : "BtnCancel"),
      });
      // Not typed in the window, so finding it in the completed string proves that the given
      // attributes are merged with the typed ones.
      std::string in = "DBSERVER=db1";
      SQLCHAR out[512] = {};
      SQLSMALLINT length = 0;
      SQLRETURN rc = driverConnect(dbc, &window, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out, sizeof out,
                                   &length, SQL_DRIVER_PROMPT);
      EXPECT_TRUE(robot.Finished());
      if (!confirm) {
        EXPECT_EQ(rc, SQL_NO_DATA);
        // No connection was made after a cancel, so there is nothing to disconnect.
        continue;
      }
      EXPECT_EQ(rc, SQL_SUCCESS);
      std::string text(reinterpret_cast<char*>(out));
      EXPECT_NE(text.find("USER=bob;"), std::string::npos) << text;
      EXPECT_NE(text.find("DBSERVER=db1;"), std::string::npos) << text;
      // A connection has to be closed before its handle can be freed, and the handle freed before
      // the environment.
      disconnect(dbc);
    }
    freeHandle(SQL_HANDLE_DBC, dbc);
    freeHandle(SQL_HANDLE_ENV, env);
  });
}

TEST_F(SetupWindow, DisplayThatCannotBeOpenedTakesTheNoWindowPath) {
  InChild([&] {
    ::setenv("DISPLAY", ":65000", 1);
    // Loaded after DISPLAY has been changed, so the display that cannot be opened is the one the
    // driver finds.
    Driver driver;
    // No robot is needed, as no window opens. The attributes alone decide: with a SERVER the data
    // source is saved, and without one, as for "m", the call returns 0 and writes nothing.
    EXPECT_EQ(driver.ConfigDSN(ODBC_ADD_DSN, Attributes({"DSN=n", "SERVER=u"})), 1);
    EXPECT_EQ(driver.ConfigDSN(ODBC_ADD_DSN, Attributes({"DSN=m"})), 0);
  });
  EXPECT_EQ(User("n")["SERVER"], "u");
  EXPECT_TRUE(User("m").empty());
}

}  // namespace
