// The setup dialog as the connect code sees it.
#pragma once

struct tDRVDBC;

enum class DialogOutcome { Ok, Cancelled, Unavailable };

// Shows the setup dialog filled from the record (the data source name locked when asked); on OK
// the dialog's fields are copied into the record. Unavailable when no window can be shown.
DialogOutcome ShowSetupDialog(tDRVDBC& dbc, bool nameLocked, void* parentWindow);
