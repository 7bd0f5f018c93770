// libzip's functions that the workbook and document readers use, loaded on
// the first call (see lazy_library.h). Without the library an archive cannot
// be opened, which the readers treat as an unreadable file.

#include <zip.h>

#include "engine/office/lazy_library.h"

using namespace trawlex;

namespace {

LazyLibrary& libzip()
{
    static LazyLibrary lib(TRAWLEX_LIBZIP_SONAME);
    return lib;
}

}  // namespace

#define TRAWLEX_ZIP_FN(name) \
    static auto* const fn = libzip().function<decltype(::name)>(#name)

extern "C" {

zip_t* zip_open(const char* path, int flags, int* errorp)
{
    TRAWLEX_ZIP_FN(zip_open);
    if (fn == nullptr) {
        if (errorp != nullptr)
            *errorp = ZIP_ER_INTERNAL;
        return nullptr;
    }
    return fn(path, flags, errorp);
}

zip_int64_t zip_name_locate(zip_t* archive, const char* name, zip_flags_t flags)
{
    TRAWLEX_ZIP_FN(zip_name_locate);
    return fn != nullptr ? fn(archive, name, flags) : -1;
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags)
{
    TRAWLEX_ZIP_FN(zip_fopen_index);
    return fn != nullptr ? fn(archive, index, flags) : nullptr;
}

zip_int64_t zip_fread(zip_file_t* file, void* buf, zip_uint64_t n)
{
    TRAWLEX_ZIP_FN(zip_fread);
    return fn != nullptr ? fn(file, buf, n) : -1;
}

int zip_fclose(zip_file_t* file)
{
    TRAWLEX_ZIP_FN(zip_fclose);
    return fn != nullptr ? fn(file) : ZIP_ER_INTERNAL;
}

void zip_discard(zip_t* archive)
{
    TRAWLEX_ZIP_FN(zip_discard);
    if (fn != nullptr)
        fn(archive);
}

}  // extern "C"
