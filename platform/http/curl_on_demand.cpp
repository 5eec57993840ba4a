// The libcurl calls of the HTTP client, bound on first use. Linked directly,
// libcurl pulls about forty libraries into every program at start-up (TLS,
// Kerberos, LDAP, SSH...), which costs more than everything else an MCP
// server does before its first answer; most sessions never make a request.
// Like a linked library, libcurl stays loaded until the process ends.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/base/library_on_demand.h"

namespace {

// The name the system's package manager gives libcurl's current ABI.
#if defined(__APPLE__)
constexpr const char* kCurlLibrary = "libcurl.4.dylib";
#else
constexpr const char* kCurlLibrary = "libcurl.so.4";
#endif

// Every function the forwarders stand in for.
constexpr const char* kFunctions[] = {
    // Transfers.
    "curl_global_init", "curl_easy_init", "curl_easy_setopt", "curl_easy_perform", "curl_easy_cleanup",
    "curl_easy_getinfo", "curl_easy_strerror", "curl_slist_append", "curl_slist_free_all",
    // Addresses.
    "curl_url", "curl_url_cleanup", "curl_url_set", "curl_url_get", "curl_url_strerror", "curl_free"};

// Loaded once, by whichever thread asks first.
const platform::LibraryOnDemand& Lib() {
  static const platform::LibraryOnDemand kCurl(kCurlLibrary, "libcurl", kFunctions);
  return kCurl;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  return Lib().Loaded() ? Lib().Function(curl_global_init, "curl_global_init")(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) { return Lib().Loaded() ? Lib().Function(curl_easy_init, "curl_easy_init")() : nullptr; }

// va_start after an enum: clang warns that an enum may be promoted, but
// CURLoption and CURLINFO are int-sized, and libcurl's own definitions of
// these functions have the same signatures.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The one argument after the option has the type the option's number range
// names, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  auto setopt = Lib().Function(curl_easy_setopt, "curl_easy_setopt");
  if (setopt == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = setopt(curl, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = setopt(curl, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = setopt(curl, option, va_arg(ap, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = setopt(curl, option, va_arg(ap, curl_off_t));
  } else {
    rc = setopt(curl, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
  return Lib().Loaded() ? Lib().Function(curl_easy_perform, "curl_easy_perform")(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  if (Lib().Loaded()) Lib().Function(curl_easy_cleanup, "curl_easy_cleanup")(curl);
}

// Every kind of information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  auto getinfo = Lib().Function(curl_easy_getinfo, "curl_easy_getinfo");
  if (getinfo == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode rc = getinfo(curl, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

const char* curl_easy_strerror(CURLcode code) {
  return Lib().Loaded() ? Lib().Function(curl_easy_strerror, "curl_easy_strerror")(code) : Lib().Failure().c_str();
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return Lib().Loaded() ? Lib().Function(curl_slist_append, "curl_slist_append")(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (Lib().Loaded()) Lib().Function(curl_slist_free_all, "curl_slist_free_all")(list);
}

CURLU* curl_url(void) { return Lib().Loaded() ? Lib().Function(curl_url, "curl_url")() : nullptr; }

void curl_url_cleanup(CURLU* handle) {
  if (Lib().Loaded()) Lib().Function(curl_url_cleanup, "curl_url_cleanup")(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return Lib().Loaded() ? Lib().Function(curl_url_set, "curl_url_set")(handle, what, part, flags)
                        : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  return Lib().Loaded() ? Lib().Function(curl_url_get, "curl_url_get")(handle, what, part, flags)
                        : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
  return Lib().Loaded() ? Lib().Function(curl_url_strerror, "curl_url_strerror")(code) : Lib().Failure().c_str();
}

void curl_free(void* p) {
  if (Lib().Loaded()) Lib().Function(curl_free, "curl_free")(p);
}

}  // extern "C"
