/*
 * Checks how a file DSN becomes the attribute list for an ODBC installer: the name and extension
 * are cut from the path, the text is parsed into pairs, and both steps then run together on real
 * files. The first two tests are tables over plain strings, while the last one writes below the
 * temporary directory. Expected lists are std::string values with the s suffix, so the NULs inside
 * them count in the comparison.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kestrow.h"

namespace kestrow {
namespace {

using namespace std::string_literals;

// The last dot after the last slash divides name from extension, and the extension keeps its dot
// and case. "/a/.dsn" gives ".dsn" and an empty name, where std::filesystem::path::extension would
// give no extension.
TEST(DsnFileTest, NameAndExtensionFromThePath) {
  struct Case {
    const char* path;
    const char* extension;
    const char* name;
  } cases[] = {
      {"sales.DSN", ".DSN", "sales"},
      {"/a/b.c/sales.odbc", ".odbc", "sales"},
      {"./my.data.dsn", ".dsn", "my.data"},
      {"dir.x/noext", "", "noext"},
      {"/a/.dsn", ".dsn", ""},
      {"trailing.", ".", "trailing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(DsnNameFromPath(c.path), c.name) << c.path;
  }
}

// Only the first ODBC section counts, in any case, and the name from the path always leads the
// list.
TEST(DsnFileTest, TheOdbcSectionBecomesTheAttributeList) {
  struct Case {
    const char* name;
    std::string text;
    std::string attributes;
  } cases[] = {
      {"plain", "[ODBC]\nSERVER=http://h/s.php\nUSER=me\n", "DSN=n\0SERVER=http://h/s.php\0USER=me\0"s},
      {"bom and crlf", "\xEF\xBB\xBF[ODBC]\r\nSERVER=u\r\nDATABASE=d\r\n", "DSN=n\0SERVER=u\0DATABASE=d\0"s},
      {"other sections around", "[x]\nA=1\n[odbc]\nB=2\n[y]\nC=3\n[ODBC]\nD=4\n", "DSN=n\0B=2\0"s},
      {"spaces, comments, junk", "  [ ODBC ]  \n ; note\n# note\n\n KEY = a value \nnoequals\n=v\nE=\n",
       "DSN=n\0KEY=a value\0E=\0"s},
      {"file order, duplicates and DSN kept", "[ODBC]\nDSN=other\nB=1\nA=2\nB=3", "DSN=n\0DSN=other\0B=1\0A=2\0B=3\0"s},
      {"value with = and ;", "[ODBC]\nSERVER=http://h/s.php?a=b;c\n", "DSN=n\0SERVER=http://h/s.php?a=b;c\0"s},
      {"embedded NUL ends the line", "[ODBC]\nA=1\0junk\nB=2\n"s, "DSN=n\0A=1\0B=2\0"s},
      {"no section", "SERVER=u\n", "DSN=n\0"s},
      {"empty", "", "DSN=n\0"s},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildDsnAttributes("n", c.text), c.attributes) << c.name;
}

TEST(DsnFileTest, ReadsTheFileAtThePathOrOnlyTheName) {
  const auto dir = std::filesystem::temp_directory_path() / ("kestrow-dsnfile-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "shop.odbc").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // reads below.
  std::ofstream(path, std::ios::binary) << "[ODBC]\r\nSERVER=u\r\n";
  EXPECT_EQ(ReadDsnFileAttributes(path), "DSN=shop\0SERVER=u\0"s);
  EXPECT_EQ(ReadDsnFileAttributes((dir / "gone.dsn").string()), "DSN=gone\0"s);
  DsnFile read = ReadDsnFile(path);
  EXPECT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.attributes, "DSN=shop\0SERVER=u\0"s);
  // On failure ReadDsnFile gives a reason, where ReadDsnFileAttributes falls back to the name
  // alone.
  read = ReadDsnFile((dir / "gone.dsn").string());
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error, "the file cannot be read: No such file or directory");
  // An oversized file still gives its name, as an unreadable one does.
  std::filesystem::resize_file(path, MaxDsnFileSize + 1);
  EXPECT_EQ(ReadDsnFileAttributes(path), "DSN=shop\0"s);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrow
