#include <filesystem>
#include <system_error>

#include "kestrow.h"

namespace kestrow {
namespace {

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string NameAttribute(const std::string& name) {
  std::string attributes = "DSN=" + name;
  attributes.push_back('\0');
  return attributes;
}

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

const char* ExistsQuestion(int exists) {
  switch (exists) {
    case 1: return "User DSN %s exists already? Continue?";
    case 2: return "System DSN %s exists already? Continue?";
    default: return "Both User and System DSN %s exist already? Continue?";
  }
}

// Fills the single %s of a message.
std::string Fill(std::string_view message, const std::string& value) {
  const auto at = message.find("%s");
  return std::string(message.substr(0, at)) + value + std::string(message.substr(at + 2));
}

}  // namespace

int DsnExists(Installer& installer, const std::string& name) {
  std::uint16_t saved = ModeBoth;
  const bool haveSaved = installer.GetConfigMode(saved);
  installer.SetConfigMode(ModeUser);
  const bool user = installer.GetProfileString(name, "Driver") > 0;
  installer.SetConfigMode(ModeSystem);
  const bool system = installer.GetProfileString(name, "Driver") > 0;
  installer.SetConfigMode(haveSaved ? saved : ModeBoth);
  return (user ? 1 : 0) | (system ? 2 : 0);
}

bool RemoveDsn(ImportContext& context, const std::string& name) {
  const std::string attributes = NameAttribute(name);
  bool removed = false;
  if (context.isAdminGroupMember())
    removed = context.installer.ConfigDataSource(RequestRemoveSysDsn, DriverName, attributes);
  // An instance started to create a system data source runs as another account: the user
  // data sources it sees are not the caller's, and the caller has removed its own already.
  if (context.secondInstance) return removed;
  if (context.installer.ConfigDataSource(RequestRemoveDsn, DriverName, attributes)) removed = true;
  return removed;
}

std::string GetInstallerErrorText(Installer& installer) {
  std::string text;
  return installer.FirstError(text) ? text : std::string();
}

bool ImportDsnFiles(const std::vector<std::string>& files, const Options& options,
                    ImportContext& context, std::string& report) {
  bool noneFailed = true;
  for (const std::string& path : files) {
    if (!report.empty()) report += "\r\n";
    const std::string name = DsnNameFromPath(path);

    if (!IsRegularFile(path)) {
      report += "ERROR: file " + path + " not found!!\n\r";
      noneFailed = false;
      continue;
    }
    const std::string extension = UpperCase(FileExtension(path));
    if (extension != ".ODBC" && extension != ".DSN") {
      report += "ERROR " + path + ": only .odbc and .dsn files are supported!!\n\r";
      noneFailed = false;
      continue;
    }

    if (const int exists = DsnExists(context.installer, name); exists != 0) {
      if (!options.force &&
          !context.boxes.AskYesNo(QuestionCaption, Fill(ExistsQuestion(exists), name))) {
        report += "DSN " + name + " exists. Skipped " + path + ": \n\r";
        continue;
      }
      RemoveDsn(context, name);
    }

    bool systemRoad = false;
    if (context.isAdminGroupMember() && !(options.force && options.userOnly)) {
      systemRoad = options.force ||
                   context.boxes.AskYesNo(
                       QuestionCaption,
                       Fill("You have administrator privileges. Create system DSN from %s?", path));
    }

    bool created = false;
    if (systemRoad) {
      if (context.isElevatedAdmin()) {
        created = context.installer.ConfigDataSource(RequestAddSysDsn, DriverName,
                                                     ReadDsnFileAttributes(path));
      } else if (!context.secondInstance) {
        // An instance started for this very purpose that still lacks the rights fails
        // instead of starting yet another one.
        created = context.runSecondInstance(AbsolutePath(path)) == 0;
      }
      if (created) report += "System DSN \"" + name + "\" created from \"" + path + "\".\n\r";
    } else {
      created = context.installer.ConfigDataSource(RequestAddDsn, DriverName,
                                                   ReadDsnFileAttributes(path));
      if (created) report += "User DSN \"" + name + "\" created from \"" + path + "\".\n\r";
    }

    if (!created) {
      report += "ERROR adding DSN " + name + " from " + path + ": " +
                GetInstallerErrorText(context.installer) + "\n\r";
      noneFailed = false;
    } else if (DsnExists(context.installer, name) == 3) {
      report += "WARNING: " + name +
                " is both an User and a System DSN!! In most applications the User DSN will be "
                "used.\n\r";
    }
  }
  return noneFailed;
}

int RunImportTool(const std::vector<std::string>& args, ImportContext& context) {
  const CommandLine line = ParseCommandLine(args);
  context.secondInstance = context.secondInstance || line.secondInstance;
  std::string report;
  bool noneFailed = true;
  if (line.noArguments)
    report = UsageText;
  else
    noneFailed = ImportDsnFiles(line.files, line.options, context, report);
  if (line.options.silent) report.clear();
  if (!report.empty()) context.boxes.ShowReport(ReportCaption, report);
  return noneFailed ? 0 : 1;
}

}  // namespace kestrow
