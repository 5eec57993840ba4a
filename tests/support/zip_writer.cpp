/*
 * Builds a ZIP archive with libzip, adding each entry as a folder or as a file from its in-memory
 * data, then setting compression and unix mode. The first failure discards the archive and returns
 * libzip's message.
 */
#include "tests/support/zip_writer.h"

#include <zip.h>

namespace test_support {

std::string MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) return "cannot create " + path;
  for (const auto& e : entries) {
    zip_int64_t index;
    if (e.folder) {
      index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
      index = zip_file_add(archive, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      // The source passes to the archive only when adding succeeds, so it is freed here otherwise.
      if (index < 0) zip_source_free(src);
    }
    if (index < 0) {
      std::string why = zip_strerror(archive);
      zip_discard(archive);
      return why;
    }
    if (e.stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    // Folders get 0040000; a mode already holding type bits, such as 0120777, keeps them; anything
    // else becomes a regular file, 0100000. The unix value sits in the top 16 bits.
    unsigned type = e.folder ? 0040000 : ((e.mode & 0170000) ? 0 : 0100000);
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>((type | e.mode) << 16));
  }
  if (zip_close(archive) != 0) {
    std::string why = zip_strerror(archive);
    zip_discard(archive);
    return why;
  }
  return "";
}

}  // namespace test_support
