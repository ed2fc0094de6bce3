// The output connection string of SQLDriverConnect when the application asks the Driver Manager
// to save it as a file DSN (SAVEFILE), and the file it will be saved in.
#pragma once

#include <string>
#include <string_view>

// The text with the values of PWD, PASSWORD and PROXYPASSWORD (keys in any letter case) in their
// sealed form, or left empty when a password cannot be sealed.
std::string SealConnectionStringPasswords(std::string_view text);

// Path of the file DSN a SAVEFILE value names, as the installer resolves it: an absolute path as
// it is, else inside the file DSN directory; ".dsn" appended when missing.
std::string SavedFileDsnPath(std::string_view savefile);

// Creates the file readable by its owner only, or makes an existing file so, before the Driver
// Manager writes it; a link is not followed. False when neither could be done.
bool PrepareSavedFileDsn(const std::string& path);
