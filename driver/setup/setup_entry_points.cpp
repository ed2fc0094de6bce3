#include "setup/setup_entry_points.h"

namespace setup {

BOOL ConfigDSN(HWND, WORD, LPCSTR, LPCSTR) {
  SQLPostInstallerError(ODBC_ERROR_REQUEST_FAILED, "Data source setup is not available yet.");
  return 0;
}

BOOL ConfigDriver(HWND, WORD, LPCSTR, LPCSTR, LPSTR, WORD, WORD* pcbMsgOut) {
  if (pcbMsgOut) *pcbMsgOut = 0;
  return 1;
}

BOOL ConfigTranslator(HWND, DWORD*) { return 1; }

}  // namespace setup
