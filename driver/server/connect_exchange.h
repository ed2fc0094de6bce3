// The connect exchange: log in at the server script and load the metadata cache.
#pragma once

struct tDRVDBC;

// Runs the connect exchange with the connection's settings. True when the reply was a JSON
// object: the new HTTP client and metadata cache replace the old ones and the connection is
// connected. False otherwise, with the reply as the diagnostic detail and nothing posted; the
// previous client and cache stay.
bool ConnectToServer(tDRVDBC& dbc);
