#include "server/http_client_lifetime.h"

void FreeHttpClient(HttpClient*& client) { client = nullptr; }
