#include "setup/setup_dialog.h"

DialogOutcome ShowSetupDialog(tDRVDBC&, bool, void*) { return DialogOutcome::Unavailable; }
