#pragma once
// A shared library opened on its first use rather than at start-up. The
// libraries of the Office readers (libzip with its crypto and compression
// libraries, libgsf with GIO and libxml2) took more than half of the command
// line's start-up, paid by every run, though most runs never open an Office
// file. Their functions are defined in zip_loader.cpp and gsf_loader.cpp under
// the libraries' own names, so the readers call them as usual.

#include <mutex>

namespace trawlex {

class LazyLibrary {
public:
    explicit LazyLibrary(const char* soname) : soname_(soname) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The library's function of that name, or nullptr when the library or the
    // function cannot be had (said once on the log).
    template <class Fn>
    Fn* function(const char* name)
    {
        return reinterpret_cast<Fn*>(symbol(name));
    }

private:
    void* symbol(const char* name);

    const char* soname_;
    std::once_flag opened_;
    void* handle_ = nullptr;
};

}  // namespace trawlex
