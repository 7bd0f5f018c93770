// libgsf's functions that the .doc reader uses, loaded on the first call (see
// lazy_library.h). Without the library a compound file cannot be opened, which
// the reader treats as an unreadable file.

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include "engine/office/lazy_library.h"

using namespace trawlex;

namespace {

LazyLibrary& libgsf()
{
    static LazyLibrary lib(TRAWLEX_LIBGSF_SONAME);
    return lib;
}

}  // namespace

#define TRAWLEX_GSF_FN(name) \
    static auto* const fn = libgsf().function<decltype(::name)>(#name)

extern "C" {

void gsf_init(void)
{
    TRAWLEX_GSF_FN(gsf_init);
    if (fn != nullptr)
        fn();
}

GsfInput* gsf_input_stdio_new(char const* filename, GError** err)
{
    TRAWLEX_GSF_FN(gsf_input_stdio_new);
    return fn != nullptr ? fn(filename, err) : nullptr;
}

GsfInfile* gsf_infile_msole_new(GsfInput* source, GError** err)
{
    TRAWLEX_GSF_FN(gsf_infile_msole_new);
    return fn != nullptr ? fn(source, err) : nullptr;
}

GsfInput* gsf_infile_child_by_name(GsfInfile* infile, char const* name)
{
    TRAWLEX_GSF_FN(gsf_infile_child_by_name);
    return fn != nullptr ? fn(infile, name) : nullptr;
}

gsf_off_t gsf_input_size(GsfInput* input)
{
    TRAWLEX_GSF_FN(gsf_input_size);
    return fn != nullptr ? fn(input) : -1;
}

guint8 const* gsf_input_read(GsfInput* input, size_t num_bytes, guint8* optional_buffer)
{
    TRAWLEX_GSF_FN(gsf_input_read);
    return fn != nullptr ? fn(input, num_bytes, optional_buffer) : nullptr;
}

// GObject comes with libgsf; its objects are only ever made by libgsf here.
void g_object_unref(gpointer object)
{
    TRAWLEX_GSF_FN(g_object_unref);
    if (fn != nullptr)
        fn(object);
}

}  // extern "C"
