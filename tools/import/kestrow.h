// The DSN import tool: file data sources (.dsn, .odbc) into user or system data sources of the
// driver, through the ODBC installer only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrow {

inline constexpr const char* DriverName = "ZELVARIN";
inline constexpr const char* ReportCaption = "kestrow";
inline constexpr const char* QuestionCaption = "setupZELVARIN";

// Stands after an empty argument, which ends the arguments the tool reads, so only an instance
// started by another one to create a system data source sees it.
inline constexpr const char* SecondInstanceMarker = "--second-instance";

// Installer requests used by the tool.
inline constexpr std::uint16_t RequestAddDsn = 1;
inline constexpr std::uint16_t RequestRemoveDsn = 3;
inline constexpr std::uint16_t RequestAddSysDsn = 4;
inline constexpr std::uint16_t RequestRemoveSysDsn = 6;

// Installer configuration modes.
inline constexpr std::uint16_t ModeBoth = 0;
inline constexpr std::uint16_t ModeUser = 1;
inline constexpr std::uint16_t ModeSystem = 2;

extern const char* const UsageText;

struct Options {
  bool force = false;     // F: ask nothing
  bool userOnly = false;  // U: with F, a user data source for everybody
  bool silent = false;    // S: no report
};

struct CommandLine {
  bool noArguments = false;
  Options options;
  std::vector<std::string> files;
  bool secondInstance = false;
};

// args without the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The installer calls the tool makes.
class Installer {
 public:
  virtual ~Installer() = default;
  virtual bool GetConfigMode(std::uint16_t& mode) = 0;
  virtual bool SetConfigMode(std::uint16_t mode) = 0;
  // Characters read for key in section of "odbc.ini" (1024-byte buffer).
  virtual int GetProfileString(const std::string& section, const std::string& key) = 0;
  // attributes: "key=value" strings each followed by NUL; the closing NUL is added here.
  virtual bool ConfigDataSource(std::uint16_t request, const std::string& driver,
                                const std::string& attributes) = 0;
  // Text of the first queued error; false unless the installer answered SQL_SUCCESS.
  virtual bool FirstError(std::string& text) = 0;
};

// The unixODBC installer library.
Installer& SystemInstaller();

// Yes/no questions and the final report.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
  virtual void ShowReport(const std::string& caption, const std::string& text) = 0;
};

// GTK dialogs when a display can be opened, else the terminal.
std::unique_ptr<MessageBoxes> MakeMessageBoxes();

// Terminal form: questions on the controlling terminal, report on standard output.
class TerminalBoxes : public MessageBoxes {
 public:
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  void ShowReport(const std::string& caption, const std::string& text) override;
};

// Asks on a terminal opened as fd (read and written); true only for an answer of y or yes.
bool AskOnTerminal(int fd, const std::string& text);

// How a second instance started through an elevation program ended.
struct ElevationResult {
  int status = -1;          // its exit status; -1 when it did not start or did not exit normally
  std::string elevator;     // the elevation program tried; "" when none was found
  std::string errors;       // what it wrote on standard error
};

// The reason a second instance failed, for the report: which program, how it ended, what it said.
std::string DescribeElevationFailure(const ElevationResult& result);

// Everything the per-file work depends on besides the file system.
struct ImportContext {
  Installer& installer;
  MessageBoxes& boxes;
  std::function<bool()> isAdminGroupMember;
  std::function<bool()> isElevatedAdmin;
  // Runs the second instance on an absolute file path.
  std::function<ElevationResult(const std::string& path)> runSecondInstance;
  bool secondInstance = false;
};

int RunImportTool(const std::vector<std::string>& args, ImportContext& context);
bool ImportDsnFiles(const std::vector<std::string>& files, const Options& options,
                    ImportContext& context, std::string& report);
int DsnExists(Installer& installer, const std::string& name);
bool RemoveSystemDsn(ImportContext& context, const std::string& name);
bool RemoveUserDsn(ImportContext& context, const std::string& name);
std::string GetInstallerErrorText(Installer& installer);

// File DSNs.
std::string FileExtension(const std::string& path);  // from the last dot of the file name
std::string DsnNameFromPath(const std::string& path);
// "DSN=" name NUL, then each key=value line of the [ODBC] section followed by NUL; an unreadable
// file gives only the name.
std::string ReadDsnFileAttributes(const std::string& path);

// Largest file DSN read, and longest line in it: a file DSN holds a few short settings, and
// nothing larger is read into memory.
inline constexpr std::size_t MaxDsnFileSize = std::size_t{1} << 20;
inline constexpr std::size_t MaxDsnLineLength = std::size_t{64} << 10;

// A file DSN read whole: its attribute list, or why it cannot be imported (it cannot be read, or
// it or one of its lines is beyond the sizes above).
struct DsnFile {
  bool ok = false;
  std::string attributes;
  std::string error;
};
DsnFile ReadDsnFile(const std::string& path);
std::string BuildDsnAttributes(const std::string& name, const std::string& fileText);

// Privileges: membership of group sudo, wheel or admin (or uid 0), and running as uid 0.
bool IsAdminGroupMember();
bool IsElevatedAdmin();

// Second instance.
std::string OwnExecutablePath();
// Absolute path of pkexec, or of sudo when a terminal is attached; "" when neither is found.
std::string ResolveElevator(bool terminalAttached);
bool TerminalAttached();
std::vector<std::string> SecondInstanceArguments(const std::string& elevator,
                                                 const std::string& program,
                                                 const std::string& path);
// Runs argv[0] (an absolute path) with argv and waits; exit status, or -1 when it could not be
// started or did not exit normally. With errors, the child's standard error is kept there.
int RunAndWait(const std::vector<std::string>& argv, std::string* errors = nullptr);
// The second instance of program on path through the elevation program elevator.
ElevationResult RunElevated(const std::string& elevator, const std::string& program, const std::string& path);
ElevationResult StartElevatedInstance(const std::string& path);

}  // namespace kestrow
