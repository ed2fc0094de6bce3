// Setup entry points called by the ODBC installer.
#pragma once

#include <odbcinst.h>

namespace setup {

BOOL ConfigDSN(HWND hwndParent, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszAttributes);
BOOL ConfigDriver(HWND hwndParent, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszArgs, LPSTR lpszMsg,
                  WORD cbMsgMax, WORD* pcbMsgOut);
BOOL ConfigTranslator(HWND hwndParent, DWORD* pvOption);

}  // namespace setup
