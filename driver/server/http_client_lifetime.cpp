/*
 * Deletes through a reference, so a repeated call does nothing.
 */
#include "server/http_client_lifetime.h"

#include "server/http_client.h"

void FreeHttpClient(HttpClient*& client) {
  delete client;
  client = nullptr;
}
