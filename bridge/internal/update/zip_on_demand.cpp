// The libzip calls of the update unpacker, bound on first use, as libcrypto's
// are (see crypto_on_demand.cpp). OSKEL_LIBZIP_FILE is the name the linker
// would have recorded. When the library cannot be loaded each call fails as
// libzip reports a failure, and zip_error_strerror gives the reason.
#include <zip.h>

#include <string>

#include "platform/base/library_on_demand.h"

namespace {

// Every function the forwarders stand in for.
constexpr const char* kFunctions[] = {
    // The archive and its errors.
    "zip_open", "zip_discard", "zip_get_error", "zip_error_init_with_code", "zip_error_strerror", "zip_error_fini",
    // Entries.
    "zip_get_num_entries", "zip_get_name", "zip_file_get_external_attributes", "zip_stat_init", "zip_stat_index",
    // Reading one entry.
    "zip_fopen_index", "zip_fread", "zip_file_get_error", "zip_fclose"};

// Loaded once, by whichever thread asks first.
const platform::LibraryOnDemand& Lib() {
  static const platform::LibraryOnDemand kZip(OSKEL_LIBZIP_FILE, "libzip", kFunctions);
  return kZip;
}

}  // namespace

extern "C" {

zip_t* zip_open(const char* path, int flags, int* error) {
  if (Lib().Loaded()) return Lib().Function(zip_open, "zip_open")(path, flags, error);
  if (error != nullptr) *error = ZIP_ER_INTERNAL;
  return nullptr;
}

void zip_discard(zip_t* archive) {
  if (Lib().Loaded()) Lib().Function(zip_discard, "zip_discard")(archive);
}

// The structure is public; without the library it holds only the code.
void zip_error_init_with_code(zip_error_t* error, int code) {
  if (Lib().Loaded()) {
    Lib().Function(zip_error_init_with_code, "zip_error_init_with_code")(error, code);
  } else {
    *error = zip_error_t{};
    error->zip_err = code;
  }
}

const char* zip_error_strerror(zip_error_t* error) {
  return Lib().Loaded() ? Lib().Function(zip_error_strerror, "zip_error_strerror")(error) : Lib().Failure().c_str();
}

void zip_error_fini(zip_error_t* error) {
  if (Lib().Loaded()) Lib().Function(zip_error_fini, "zip_error_fini")(error);
}

zip_error_t* zip_get_error(zip_t* archive) {
  return Lib().Loaded() ? Lib().Function(zip_get_error, "zip_get_error")(archive) : nullptr;
}

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
  return Lib().Loaded() ? Lib().Function(zip_get_num_entries, "zip_get_num_entries")(archive, flags) : -1;
}

const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return Lib().Loaded() ? Lib().Function(zip_get_name, "zip_get_name")(archive, index, flags) : nullptr;
}

int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t* opsys,
                                     zip_uint32_t* attributes) {
  return Lib().Loaded() ? Lib().Function(zip_file_get_external_attributes, "zip_file_get_external_attributes")(
                              archive, index, flags, opsys, attributes)
                        : -1;
}

void zip_stat_init(zip_stat_t* st) {
  if (Lib().Loaded()) {
    Lib().Function(zip_stat_init, "zip_stat_init")(st);
  } else {
    *st = zip_stat_t{};
  }
}

int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* st) {
  return Lib().Loaded() ? Lib().Function(zip_stat_index, "zip_stat_index")(archive, index, flags, st) : -1;
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return Lib().Loaded() ? Lib().Function(zip_fopen_index, "zip_fopen_index")(archive, index, flags) : nullptr;
}

zip_int64_t zip_fread(zip_file_t* file, void* buf, zip_uint64_t length) {
  return Lib().Loaded() ? Lib().Function(zip_fread, "zip_fread")(file, buf, length) : -1;
}

zip_error_t* zip_file_get_error(zip_file_t* file) {
  return Lib().Loaded() ? Lib().Function(zip_file_get_error, "zip_file_get_error")(file) : nullptr;
}

int zip_fclose(zip_file_t* file) {
  return Lib().Loaded() ? Lib().Function(zip_fclose, "zip_fclose")(file) : ZIP_ER_INTERNAL;
}

}  // extern "C"
