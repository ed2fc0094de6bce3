// One exclusive lock per odbc.ini for the writers of data sources. The installer rewrites the
// whole file for each key it writes, so writers whose calls interleave lose each other's
// sections; every writer holds this lock across its whole sequence of installer calls.
#pragma once

#include <chrono>
#include <string>

// The odbc.ini that the installer's writes go to in its current scope (user, system, or both:
// the user's file when it can be opened, as the installer chooses); "" when none.
std::string WrittenProfilePath();

// The lock file of a profile: beside it, its name with ".lock" added.
std::string ProfileLockPath(const std::string& profile);

class ProfileLock {
 public:
  // Longest wait for another writer before giving up.
  static constexpr std::chrono::seconds DefaultWait{60};

  ProfileLock() = default;
  ~ProfileLock() { Release(); }
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

  // Takes the lock of the profile the installer writes now. False with the reason when it cannot
  // be had within the wait.
  bool Acquire(std::string& error, std::chrono::milliseconds wait = DefaultWait);
  // Takes the lock of the given profile.
  bool AcquireFor(const std::string& profile, std::string& error, std::chrono::milliseconds wait = DefaultWait);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
