#include <cstdio>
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

bool RemoveSystemDsn(ImportContext& context, const std::string& name) {
  return context.installer.ConfigDataSource(RequestRemoveSysDsn, DriverName, NameAttribute(name));
}

bool RemoveUserDsn(ImportContext& context, const std::string& name) {
  return context.installer.ConfigDataSource(RequestRemoveDsn, DriverName, NameAttribute(name));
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
    if (name.empty()) {
      report += "ERROR " + path + ": the file name gives no data source name!!\n\r";
      noneFailed = false;
      continue;
    }

    // Read, and refused when it cannot be, before anything that exists is touched.
    DsnFile file = ReadDsnFile(path);
    if (!file.ok) {
      report += "ERROR " + path + ": " + file.error + "!!\n\r";
      noneFailed = false;
      continue;
    }

    const int exists = DsnExists(context.installer, name);
    if (exists != 0 && !options.force &&
        !context.boxes.AskYesNo(QuestionCaption, Fill(ExistsQuestion(exists), name))) {
      report += "DSN " + name + " exists. Skipped " + path + ": \n\r";
      continue;
    }

    bool systemRoad = false;
    if (context.isAdminGroupMember() && !(options.force && options.userOnly)) {
      systemRoad = options.force ||
                   context.boxes.AskYesNo(
                       QuestionCaption,
                       Fill("You have administrator privileges. Create system DSN from %s?", path));
    }

    // The new data source is created before the old one goes: creating it replaces one of the
    // same name in its own scope, and only a success removes the one in the other scope, so a
    // failure leaves what existed as it was.
    bool created = false;
    bool otherRemains = false;  // one of the name is left in the other scope
    std::string reason;
    if (systemRoad) {
      if (context.isElevatedAdmin()) {
        created = context.installer.ConfigDataSource(RequestAddSysDsn, DriverName, file.attributes);
      } else if (!context.secondInstance) {
        // An instance started for this very purpose that still lacks the rights fails
        // instead of starting yet another one.
        const ElevationResult elevated = context.runSecondInstance(AbsolutePath(path));
        created = elevated.status == 0;
        if (!created) reason = DescribeElevationFailure(elevated);
      } else {
        reason = "started to create a system data source, this instance still lacks administrator rights";
      }
      if (created) {
        report += "System DSN \"" + name + "\" created from \"" + path + "\".\n\r";
        // The user data sources a second instance sees are not its caller's.
        otherRemains = (exists & 1) != 0 && (context.secondInstance || !RemoveUserDsn(context, name));
      }
    } else {
      created = context.installer.ConfigDataSource(RequestAddDsn, DriverName, file.attributes);
      if (created) {
        report += "User DSN \"" + name + "\" created from \"" + path + "\".\n\r";
        otherRemains = (exists & 2) != 0 && !(context.isAdminGroupMember() && RemoveSystemDsn(context, name));
      }
    }

    if (!created) {
      const std::string installerText = GetInstallerErrorText(context.installer);
      if (!reason.empty() && !installerText.empty()) reason += ": ";
      reason += installerText;
      if (reason.empty()) reason = "the installer gave no reason";
      report += "ERROR adding DSN " + name + " from " + path + ": " + reason + "\n\r";
      noneFailed = false;
    } else if (otherRemains) {
      // Known from the removal's result: the installer's cached reads may not show it yet.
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
  // A second instance shows nothing, but tells its caller on standard error why it failed.
  if (context.secondInstance && !noneFailed) std::fputs(report.c_str(), stderr);
  if (line.options.silent) report.clear();
  if (!report.empty()) context.boxes.ShowReport(ReportCaption, report);
  return noneFailed ? 0 : 1;
}

}  // namespace kestrow
