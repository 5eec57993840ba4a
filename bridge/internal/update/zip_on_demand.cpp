// The libzip calls of the update unpacker, bound on first use, as libcrypto's
// are (see crypto_on_demand.cpp). OSKEL_LIBZIP_FILE is the name the linker
// would have recorded. When the library cannot be loaded each call fails as
// libzip reports a failure, and zip_error_strerror gives the reason.
#include <zip.h>

#include <string>

#include "bridge/internal/update/library_on_demand.h"

namespace {

using oskel::update::LibraryOnDemand;

struct Zip {
  decltype(&zip_open) open = nullptr;
  decltype(&zip_discard) discard = nullptr;
  decltype(&zip_error_init_with_code) error_init_with_code = nullptr;
  decltype(&zip_error_strerror) error_strerror = nullptr;
  decltype(&zip_error_fini) error_fini = nullptr;
  decltype(&zip_get_error) get_error = nullptr;
  decltype(&zip_get_num_entries) get_num_entries = nullptr;
  decltype(&zip_get_name) get_name = nullptr;
  decltype(&zip_file_get_external_attributes) file_get_external_attributes = nullptr;
  decltype(&zip_stat_init) stat_init = nullptr;
  decltype(&zip_stat_index) stat_index = nullptr;
  decltype(&zip_fopen_index) fopen_index = nullptr;
  decltype(&zip_fread) fread = nullptr;
  decltype(&zip_file_get_error) file_get_error = nullptr;
  decltype(&zip_fclose) fclose = nullptr;
  bool ok = false;
  std::string failure;
};

Zip Load() {
  Zip z;
  LibraryOnDemand lib(OSKEL_LIBZIP_FILE, "libzip");
  z.ok = lib.Bind("zip_open", z.open) && lib.Bind("zip_discard", z.discard) &&
         lib.Bind("zip_error_init_with_code", z.error_init_with_code) &&
         lib.Bind("zip_error_strerror", z.error_strerror) && lib.Bind("zip_error_fini", z.error_fini) &&
         lib.Bind("zip_get_error", z.get_error) && lib.Bind("zip_get_num_entries", z.get_num_entries) &&
         lib.Bind("zip_get_name", z.get_name) &&
         lib.Bind("zip_file_get_external_attributes", z.file_get_external_attributes) &&
         lib.Bind("zip_stat_init", z.stat_init) && lib.Bind("zip_stat_index", z.stat_index) &&
         lib.Bind("zip_fopen_index", z.fopen_index) && lib.Bind("zip_fread", z.fread) &&
         lib.Bind("zip_file_get_error", z.file_get_error) && lib.Bind("zip_fclose", z.fclose);
  z.failure = lib.Failure();
  return z;
}

// Loaded once, by whichever thread asks first.
const Zip& Lib() {
  static const Zip zip = Load();
  return zip;
}

}  // namespace

extern "C" {

zip_t* zip_open(const char* path, int flags, int* error) {
  if (Lib().ok) return Lib().open(path, flags, error);
  if (error != nullptr) *error = ZIP_ER_INTERNAL;
  return nullptr;
}

void zip_discard(zip_t* archive) {
  if (Lib().ok) Lib().discard(archive);
}

// The structure is public; without the library it holds only the code.
void zip_error_init_with_code(zip_error_t* error, int code) {
  if (Lib().ok) {
    Lib().error_init_with_code(error, code);
  } else {
    *error = zip_error_t{};
    error->zip_err = code;
  }
}

const char* zip_error_strerror(zip_error_t* error) {
  return Lib().ok ? Lib().error_strerror(error) : Lib().failure.c_str();
}

void zip_error_fini(zip_error_t* error) {
  if (Lib().ok) Lib().error_fini(error);
}

zip_error_t* zip_get_error(zip_t* archive) { return Lib().ok ? Lib().get_error(archive) : nullptr; }

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
  return Lib().ok ? Lib().get_num_entries(archive, flags) : -1;
}

const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return Lib().ok ? Lib().get_name(archive, index, flags) : nullptr;
}

int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t* opsys,
                                     zip_uint32_t* attributes) {
  return Lib().ok ? Lib().file_get_external_attributes(archive, index, flags, opsys, attributes) : -1;
}

void zip_stat_init(zip_stat_t* st) {
  if (Lib().ok) {
    Lib().stat_init(st);
  } else {
    *st = zip_stat_t{};
  }
}

int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* st) {
  return Lib().ok ? Lib().stat_index(archive, index, flags, st) : -1;
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return Lib().ok ? Lib().fopen_index(archive, index, flags) : nullptr;
}

zip_int64_t zip_fread(zip_file_t* file, void* buf, zip_uint64_t length) {
  return Lib().ok ? Lib().fread(file, buf, length) : -1;
}

zip_error_t* zip_file_get_error(zip_file_t* file) { return Lib().ok ? Lib().file_get_error(file) : nullptr; }

int zip_fclose(zip_file_t* file) { return Lib().ok ? Lib().fclose(file) : ZIP_ER_INTERNAL; }

}  // extern "C"
