/*
 * Gives the update unpacker one table of libzip function pointers per process. Builds that link
 * libzip fill it straight from the linked symbols. The others bind each name from the shared
 * library file on the first call to Zip. The static local in Zip makes that fill happen once and
 * thread-safely. A load failure is kept in the same Result and handed back to every later caller
 * instead of being retried.
 */
#include "bridge/internal/update/zip_api.h"

#include "platform/base/library_on_demand.h"

namespace oskel::update {
namespace {

#ifdef VELMOR_LINKED_LIBS
platform::Result<ZipApi> LinkedZip() {
  return ZipApi{.open = zip_open,
                .discard = zip_discard,
                .get_error = zip_get_error,
                .error_init_with_code = zip_error_init_with_code,
                .error_strerror = zip_error_strerror,
                .error_fini = zip_error_fini,
                .get_num_entries = zip_get_num_entries,
                .get_name = zip_get_name,
                .file_get_external_attributes = zip_file_get_external_attributes,
                .stat_init = zip_stat_init,
                .stat_index = zip_stat_index,
                .fopen_index = zip_fopen_index,
                .fread = zip_fread,
                .file_get_error = zip_file_get_error,
                .fclose = zip_fclose};
}
#else
// The name the system gives the library of libzip 1's ABI (Debian keeps
// soname 4 where upstream moved to 5; the functions used are the same).
#if defined(__APPLE__)
constexpr char kZipLibrary[] = "libzip.5.dylib";
#else
constexpr char kZipLibrary[] = "libzip.so.4";
#endif
static_assert(LIBZIP_VERSION_MAJOR == 1, "the table follows libzip 1's ABI");
#endif

}  // namespace

const platform::Result<ZipApi>& Zip() {
#ifdef VELMOR_LINKED_LIBS
  // Filling from linked symbols cannot fail, so this Result always holds a table.
  static const platform::Result<ZipApi> kApi = LinkedZip();
#else
  static const platform::Result<ZipApi> kApi = LoadZipApi(kZipLibrary);
#endif
  return kApi;
}

// Usable with any file name; Zip calls it only in builds without linked libzip.
platform::Result<ZipApi> LoadZipApi(const char* file) {
  platform::LibraryOnDemand lib(file, "libzip");
  ZipApi api;
  lib.Bind(api.open, "zip_open");
  lib.Bind(api.discard, "zip_discard");
  lib.Bind(api.get_error, "zip_get_error");
  lib.Bind(api.error_init_with_code, "zip_error_init_with_code");
  lib.Bind(api.error_strerror, "zip_error_strerror");
  lib.Bind(api.error_fini, "zip_error_fini");
  lib.Bind(api.get_num_entries, "zip_get_num_entries");
  lib.Bind(api.get_name, "zip_get_name");
  lib.Bind(api.file_get_external_attributes, "zip_file_get_external_attributes");
  lib.Bind(api.stat_init, "zip_stat_init");
  lib.Bind(api.stat_index, "zip_stat_index");
  lib.Bind(api.fopen_index, "zip_fopen_index");
  lib.Bind(api.fread, "zip_fread");
  lib.Bind(api.file_get_error, "zip_file_get_error");
  lib.Bind(api.fclose, "zip_fclose");
  // All fifteen names are bound before Loaded is asked, and any failure returns its error in place
  // of the table.
  RETURN_IF_ERROR(lib.Loaded());
  return api;
}

}  // namespace oskel::update
