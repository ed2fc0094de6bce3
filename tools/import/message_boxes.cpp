/*
 * Shows questions and reports in GTK 3 dialogs or on the terminal. ChosenBoxes decides at the
 * first box and keeps that choice: GtkBoxes when a display variable is set and the library loads
 * and initialises, otherwise TerminalBoxes. Terminal questions go through AskOnTerminal, which
 * writes the question and reads the answer on one descriptor.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kestrow.h"

namespace kestrow {
namespace {

// write may accept only part of the text, so the loop resumes at done until everything is out.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Line ends of the texts ("\n\r", "\r\n") as GTK labels and terminals want them.
std::string UnixLineEnds(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      out.push_back('\n');
      // Two different characters form one line end, two equal ones form two: "\n\r" gives one line
      // feed, "\n\n\r" gives two.
      if (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r') &&
          text[i + 1] != c)
        ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// GTK 3, loaded only when a display is there, so the terminal path never maps it.
class GtkBoxes : public MessageBoxes {
 public:
  // Returns null when the library, a required function or the display is unavailable, and Chosen
  // then falls back to the terminal. The library stays open because the bound pointers lead into
  // it.
  static std::unique_ptr<GtkBoxes> Load() {
    void* library = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    auto boxes = std::unique_ptr<GtkBoxes>(new GtkBoxes);
    bool found = true;
    auto bind = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
      if (!function) found = false;
    };
    void (*disableSetlocale)() = nullptr;
    int (*initCheck)(int*, char***) = nullptr;
    bind(disableSetlocale, "gtk_disable_setlocale");
    bind(initCheck, "gtk_init_check");
    bind(boxes->newDialog_, "gtk_message_dialog_new");
    bind(boxes->setTitle_, "gtk_window_set_title");
    bind(boxes->run_, "gtk_dialog_run");
    bind(boxes->destroy_, "gtk_widget_destroy");
    bind(boxes->eventsPending_, "gtk_events_pending");
    bind(boxes->mainIteration_, "gtk_main_iteration");
    // Looked up without bind, so a library lacking these two still loads; Show then passes the
    // text on unrepaired.
    boxes->makeValid_ = reinterpret_cast<char* (*)(const char*, long)>(
        dlsym(library, "g_utf8_make_valid"));
    boxes->free_ = reinterpret_cast<void (*)(void*)>(dlsym(library, "g_free"));
    if (!found) return nullptr;
    // Must come before GTK is initialised, or GTK would set the process locale.
    disableSetlocale();
    // Unlike gtk_init, this reports a display that cannot be opened instead of ending the program.
    if (!initCheck(nullptr, nullptr)) return nullptr;
    return boxes;
  }

  bool AskYesNo(const std::string& caption, const std::string& text) override {
    // Closing the window gives another response than yes, and a dialog that was not created gives
    // 0, so both count as no.
    return Show(caption, text, MessageQuestion, ButtonsYesNo) == ResponseYes;
  }

  void ShowReport(const std::string& caption, const std::string& text) override {
    Show(caption, text, MessageInfo, ButtonsOk);
  }

 private:
  // These repeat values of GTK's own enums, as no GTK header is included, and must match the
  // library.
  static constexpr int MessageInfo = 0;
  static constexpr int MessageQuestion = 2;
  static constexpr int ButtonsOk = 1;
  static constexpr int ButtonsYesNo = 4;
  static constexpr int ResponseYes = -8;
  static constexpr int DialogModal = 1;

  int Show(const std::string& caption, const std::string& text, int type, int buttons) {
    std::string shown = UnixLineEnds(text);
    if (makeValid_ && free_) {
      char* valid = makeValid_(shown.c_str(), static_cast<long>(shown.size()));
      if (valid) {
        shown = valid;
        free_(valid);
      }
    }
    // The text goes in as an argument of "%s", so a percent sign in a file path is shown and not
    // read as a format.
    void* dialog = newDialog_(nullptr, DialogModal, type, buttons, "%s", shown.c_str());
    if (!dialog) return 0;
    setTitle_(dialog, caption.c_str());
    const int response = run_(dialog);
    // No main loop runs between boxes, so the pending events are handled here to let the window
    // really disappear.
    destroy_(dialog);
    while (eventsPending_()) mainIteration_();
    return response;
  }

  void* (*newDialog_)(void*, int, int, int, const char*, ...) = nullptr;
  void (*setTitle_)(void*, const char*) = nullptr;
  int (*run_)(void*) = nullptr;
  void (*destroy_)(void*) = nullptr;
  int (*eventsPending_)() = nullptr;
  int (*mainIteration_)() = nullptr;
  char* (*makeValid_)(const char*, long) = nullptr;
  void (*free_)(void*) = nullptr;
};

// A variable that is set but empty counts as no display.
bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

bool AskOnTerminal(int fd, const std::string& text) {
  if (!WriteAll(fd, text + " [y/N] ")) return false;
  std::string answer;
  char c = 0;
  // Reading single bytes stops right at the line feed and leaves later input for the next
  // question. End of input, an error or 256 characters also end the answer; " Yes \r" is reduced
  // to "yes", and an empty answer means no.
  while (answer.size() < 256) {
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0 || c == '\n') break;
    answer.push_back(c);
  }
  while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
  while (!answer.empty() && answer.front() == ' ') answer.erase(0, 1);
  for (char& ch : answer)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return answer == "y" || answer == "yes";
}

bool TerminalBoxes::AskYesNo(const std::string&, const std::string& text) {
  // The controlling terminal is opened directly, so questions still work when standard input or
  // output is redirected. Without one the open fails and the answer is no.
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool yes = AskOnTerminal(fd, text);
  close(fd);
  return yes;
}

void TerminalBoxes::ShowReport(const std::string&, const std::string& report) {
  // On a terminal or in a file a line ends with a line feed alone.
  const std::string text = UnixLineEnds(report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
}

namespace {

// Picks GTK or the terminal when the first box is due.
class ChosenBoxes : public MessageBoxes {
 public:
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    return Chosen().AskYesNo(caption, text);
  }
  void ShowReport(const std::string& caption, const std::string& text) override {
    Chosen().ShowReport(caption, text);
  }

 private:
  // A run that shows no box, such as a forced and silent one, never gets here and so never loads
  // GTK. The second test catches both a missing display and a failed Load.
  MessageBoxes& Chosen() {
    if (!chosen_) {
      if (DisplayAvailable()) chosen_ = GtkBoxes::Load();
      if (!chosen_) chosen_ = std::make_unique<TerminalBoxes>();
    }
    return *chosen_;
  }
  std::unique_ptr<MessageBoxes> chosen_;
};

}  // namespace

std::unique_ptr<MessageBoxes> MakeMessageBoxes() { return std::make_unique<ChosenBoxes>(); }

}  // namespace kestrow
