#pragma once

#include <zip.h>

#include "platform/base/error.h"

namespace oskel::update {

// The libzip functions the update unpacker calls.
struct ZipApi {
  // The archive and its errors.
  decltype(&zip_open) open;
  decltype(&zip_discard) discard;
  decltype(&zip_get_error) get_error;
  decltype(&zip_error_init_with_code) error_init_with_code;
  decltype(&zip_error_strerror) error_strerror;
  decltype(&zip_error_fini) error_fini;
  // Entries.
  decltype(&zip_get_num_entries) get_num_entries;
  decltype(&zip_get_name) get_name;
  decltype(&zip_file_get_external_attributes) file_get_external_attributes;
  decltype(&zip_stat_init) stat_init;
  decltype(&zip_stat_index) stat_index;
  // Reading one entry.
  decltype(&zip_fopen_index) fopen_index;
  decltype(&zip_fread) fread;
  decltype(&zip_file_get_error) file_get_error;
  decltype(&zip_fclose) fclose;
};

// The process's table, filled at the first call (thread-safe), or why libzip
// could not be loaded (classified as platform::LibraryNotLoaded). Builds that
// link libzip fill it from the linked functions; the others open the library
// then, not at start-up, as they do libcrypto (see crypto_api.h).
const platform::Result<ZipApi>& Zip();

// The table filled from the library file.
platform::Result<ZipApi> LoadZipApi(const char* file);

}  // namespace oskel::update
