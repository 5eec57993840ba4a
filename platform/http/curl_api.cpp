/*
 * Builds the process's table of libcurl entry points, either from the functions linked into the
 * program or by opening the shared library by its ABI file name. Curl() keeps the result in a
 * function-local static, so the table, or the error saying why loading failed, is made once and
 * every later call returns that same object. LoadCurlApi binds each symbol by name and reports
 * failure only after all binds are tried.
 */
#include "platform/http/curl_api.h"

#include "platform/base/library_on_demand.h"

namespace platform::http {
namespace {

// The library file names below carry ABI number 4, which matches only headers from libcurl majors
// 7 and 8.
static_assert(LIBCURL_VERSION_MAJOR == 7 || LIBCURL_VERSION_MAJOR == 8, "libcurl's ABI 4 is that of versions 7 and 8");

#ifdef VELMOR_LINKED_LIBS
// Cannot fail: every entry is the address of a function linked into the program.
Result<CurlApi> LinkedCurl() {
  return CurlApi{.global_init = curl_global_init,
                 .easy_init = curl_easy_init,
                 .easy_setopt = curl_easy_setopt,
                 .easy_perform = curl_easy_perform,
                 .easy_cleanup = curl_easy_cleanup,
                 .easy_getinfo = curl_easy_getinfo,
                 .easy_strerror = curl_easy_strerror,
                 .slist_append = curl_slist_append,
                 .slist_free_all = curl_slist_free_all,
                 .url = curl_url,
                 .url_cleanup = curl_url_cleanup,
                 .url_set = curl_url_set,
                 .url_get = curl_url_get,
                 .url_strerror = curl_url_strerror,
                 .free = curl_free};
}
#else
// The name the system's package manager gives libcurl's current ABI.
#if defined(_WIN32)
constexpr char kCurlLibrary[] = "libcurl-4.dll";
#elif defined(__APPLE__)
constexpr char kCurlLibrary[] = "libcurl.4.dylib";
#else
constexpr char kCurlLibrary[] = "libcurl.so.4";
#endif
#endif

}  // namespace

const Result<CurlApi>& Curl() {
#ifdef VELMOR_LINKED_LIBS
  // Initialised once on first call, which C++ makes thread-safe; later calls return the same
  // address, as the process table test checks.
  static const Result<CurlApi> kApi = LinkedCurl();
#else
  static const Result<CurlApi> kApi = LoadCurlApi(kCurlLibrary);
#endif
  return kApi;
}

// Binds all fifteen symbols from file, then returns the table only if lib.Loaded() reports
// success; otherwise its error is returned.
Result<CurlApi> LoadCurlApi(const char* file) {
  LibraryOnDemand lib(file, "libcurl");
  CurlApi api;
  lib.Bind(api.global_init, "curl_global_init");
  lib.Bind(api.easy_init, "curl_easy_init");
  lib.Bind(api.easy_setopt, "curl_easy_setopt");
  lib.Bind(api.easy_perform, "curl_easy_perform");
  lib.Bind(api.easy_cleanup, "curl_easy_cleanup");
  lib.Bind(api.easy_getinfo, "curl_easy_getinfo");
  lib.Bind(api.easy_strerror, "curl_easy_strerror");
  lib.Bind(api.slist_append, "curl_slist_append");
  lib.Bind(api.slist_free_all, "curl_slist_free_all");
  lib.Bind(api.url, "curl_url");
  lib.Bind(api.url_cleanup, "curl_url_cleanup");
  lib.Bind(api.url_set, "curl_url_set");
  lib.Bind(api.url_get, "curl_url_get");
  lib.Bind(api.url_strerror, "curl_url_strerror");
  lib.Bind(api.free, "curl_free");
  RETURN_IF_ERROR(lib.Loaded());
  return api;
}

}  // namespace platform::http
