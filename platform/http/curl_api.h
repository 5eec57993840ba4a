#pragma once

#include <curl/curl.h>

#include "platform/base/error.h"

namespace platform::http {

// The libcurl functions the HTTP client calls.
struct CurlApi {
  decltype(&curl_global_init) global_init;
  // Transfers.
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  // Addresses.
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_strerror) url_strerror;
  decltype(&curl_free) free;
};

// The process's table, filled at the first call (thread-safe), or why libcurl
// could not be loaded (classified as LibraryNotLoaded). Builds that link
// libcurl fill it from the linked functions; the others open the library
// then, not at start-up: linked, libcurl pulls about forty libraries into
// every program (TLS, Kerberos, LDAP, SSH...), which costs more than
// everything else an MCP server does before its first answer, and most
// sessions never make a request.
const Result<CurlApi>& Curl();

// The table filled from the library file.
Result<CurlApi> LoadCurlApi(const char* file);

}  // namespace platform::http
