// How the server treats the case of identifiers.
#pragma once

struct tDRVDBC;

// Marks the connection connected and sets its identifier case from the back end and, on
// MySQL, the server variable lower_case_table_names.
void SetIdentifierCase(tDRVDBC& dbc);
