/*
 * Looks up a library function on demand: the first symbol call opens the library, once for all
 * threads, and later calls only look up names.
 */
#include "engine/office/lazy_library.h"

#include <dlfcn.h>

#include <QLoggingCategory>

namespace trawlex {

namespace {
Q_LOGGING_CATEGORY(lc_lazy, "trawlex.office", QtInfoMsg)
}

void* LazyLibrary::symbol(const char* name)
{
    std::call_once(opened_, [this] {
        handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* why = ::dlerror();
            qCWarning(lc_lazy, "cannot load %s: %s", soname_, why != nullptr ? why : "unknown error");
        }
    });
    // A failed open is never retried: later calls return nullptr.
    if (handle_ == nullptr)
        return nullptr;
    void* fn = ::dlsym(handle_, name);
    if (fn == nullptr)
        qCWarning(lc_lazy, "%s has no %s", soname_, name);
    return fn;
}

}  // namespace trawlex
