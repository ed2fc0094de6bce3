// Ownership of a connection's HTTP client.
#pragma once

class HttpClient;

// Frees the client and clears the pointer.
void FreeHttpClient(HttpClient*& client);
