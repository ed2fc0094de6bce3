// The local stack's settings (scripts/stack.sh writes them to the file named by ZELVARIN_STACK_ENV).
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

class StackEnv {
 public:
  // nullopt when no stack runs for this test.
  static std::optional<StackEnv> Load() {
    const char* path = std::getenv("ZELVARIN_STACK_ENV");
    if (!path || !*path) return std::nullopt;
    std::ifstream in(path);
    if (!in) return std::nullopt;
    StackEnv env;
    std::string line;
    while (std::getline(in, line)) {
      const std::string prefix = "export ";
      if (line.rfind(prefix, 0) != 0) continue;
      std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string name = line.substr(prefix.size(), eq - prefix.size());
      std::string value = line.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
      std::size_t q;
      while ((q = value.find("'\\''")) != std::string::npos) value.replace(q, 4, "'");
      env.values_[name] = value;
    }
    return env;
  }
  std::string operator[](const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
  }
  // A DSN-less connection string for the stack's script and demo database.
  std::string ConnectionString(const std::string& extra = "") const {
    return "DRIVER={ZELVARIN};SERVER=" + (*this)["ZELVARIN_SERVER_URL"] + ";DBSERVER=" + (*this)["ZELVARIN_DB_SERVER"] +
           ";UID=" + (*this)["ZELVARIN_DB_USER"] + ";PWD=" + (*this)["ZELVARIN_DB_PASSWORD"] +
           ";DATABASE=" + (*this)["ZELVARIN_DB_NAME"] + extra;
  }
  // A connection string for the MariaDB connector on the stack's database, for comparison.
  std::string MariaDbConnectionString(const std::string& extra = "") const {
    return "DRIVER={MariaDB};SERVER=127.0.0.1;PORT=" + (*this)["ZELVARIN_DB_PORT"] + ";UID=" +
           (*this)["ZELVARIN_DB_USER"] + ";PWD=" + (*this)["ZELVARIN_DB_PASSWORD"] + ";DATABASE=" +
           (*this)["ZELVARIN_DB_NAME"] + extra;
  }
  // An odbc.ini section naming the stack's script and demo database, with more lines after them.
  std::string DataSourceSection(const std::string& name, const std::string& lines = "") const {
    return "[" + name + "]\nDriver = ZELVARIN\nSERVER = " + (*this)["ZELVARIN_SERVER_URL"] + "\nDBSERVER = " +
           (*this)["ZELVARIN_DB_SERVER"] + "\nDATABASE = " + (*this)["ZELVARIN_DB_NAME"] + "\n" + lines;
  }

 private:
  std::map<std::string, std::string> values_;
};
