// The first diagnostic record of a handle, read through the Driver Manager.
#pragma once

#include <sql.h>

#include <string>

struct Diag {
  std::string state, message;
};

inline Diag FirstDiag(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {0}, msg[1024] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len))) return {};
  return {reinterpret_cast<char*>(state), reinterpret_cast<char*>(msg)};
}
