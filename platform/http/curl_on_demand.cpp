// The libcurl calls of the HTTP client, bound on first use. Linked directly,
// libcurl pulls about forty libraries into every program at start-up (TLS,
// Kerberos, LDAP, SSH...), which costs more than everything else an MCP
// server does before its first answer; most sessions never make a request.
// Like a linked library, libcurl stays loaded until the process ends.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

// The name the system's package manager gives libcurl's current ABI.
#if defined(__APPLE__)
constexpr const char* kCurlLibrary = "libcurl.4.dylib";
#else
constexpr const char* kCurlLibrary = "libcurl.so.4";
#endif

struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_strerror) url_strerror = nullptr;
  decltype(&curl_free) free = nullptr;
  bool ok = false;
};

template <typename F>
bool Bind(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  return f != nullptr;
}

Curl Load() {
  Curl c;
  void* lib = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return c;
  c.ok = Bind(lib, "curl_global_init", c.global_init) && Bind(lib, "curl_easy_init", c.easy_init) &&
         Bind(lib, "curl_easy_setopt", c.easy_setopt) && Bind(lib, "curl_easy_perform", c.easy_perform) &&
         Bind(lib, "curl_easy_cleanup", c.easy_cleanup) && Bind(lib, "curl_easy_getinfo", c.easy_getinfo) &&
         Bind(lib, "curl_easy_strerror", c.easy_strerror) && Bind(lib, "curl_slist_append", c.slist_append) &&
         Bind(lib, "curl_slist_free_all", c.slist_free_all) && Bind(lib, "curl_url", c.url) &&
         Bind(lib, "curl_url_cleanup", c.url_cleanup) && Bind(lib, "curl_url_set", c.url_set) &&
         Bind(lib, "curl_url_get", c.url_get) && Bind(lib, "curl_url_strerror", c.url_strerror) &&
         Bind(lib, "curl_free", c.free);
  return c;
}

// Loaded once, by whichever thread asks first.
const Curl& Lib() {
  static const Curl curl = Load();
  return curl;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return Lib().ok ? Lib().global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init(void) { return Lib().ok ? Lib().easy_init() : nullptr; }

// The one argument after the option has the type the option's number range
// names, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  if (!Lib().ok) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = Lib().easy_setopt(curl, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = Lib().easy_setopt(curl, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = Lib().easy_setopt(curl, option, va_arg(ap, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = Lib().easy_setopt(curl, option, va_arg(ap, curl_off_t));
  } else {
    rc = Lib().easy_setopt(curl, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* curl) { return Lib().ok ? Lib().easy_perform(curl) : CURLE_FAILED_INIT; }

void curl_easy_cleanup(CURL* curl) {
  if (Lib().ok) Lib().easy_cleanup(curl);
}

// Every kind of information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  if (!Lib().ok) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode rc = Lib().easy_getinfo(curl, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

const char* curl_easy_strerror(CURLcode code) {
  return Lib().ok ? Lib().easy_strerror(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return Lib().ok ? Lib().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (Lib().ok) Lib().slist_free_all(list);
}

CURLU* curl_url(void) { return Lib().ok ? Lib().url() : nullptr; }

void curl_url_cleanup(CURLU* handle) {
  if (Lib().ok) Lib().url_cleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return Lib().ok ? Lib().url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  return Lib().ok ? Lib().url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
  return Lib().ok ? Lib().url_strerror(code) : "libcurl could not be loaded";
}

void curl_free(void* p) {
  if (Lib().ok) Lib().free(p);
}

}  // extern "C"
