#include "engine_module.hpp"

#include "app_paths.hpp"
#include "log.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef ORVENDA_ENGINE_MODULE  // set where the build makes the module
#include <dlfcn.h>
#endif

namespace orvenda {

#ifdef ORVENDA_ENGINE_MODULE

void prepare_engine_environment() {
    // A notes page needs no GPU compositing, which costs the web process about
    // 60 MB. Compositing off only works with the DMA-BUF renderer off too (the
    // web process dies otherwise), and that renderer has only this switch,
    // read as the toolkit starts. A value the user set wins.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    // The page's process copies a large call and its reply several times into
    // fresh memory; with the C library's allocator on huge pages it faults a
    // few of them in, not thousands. Read as that process starts.
    setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 0);
}

std::string missing_engine_module() {
    const std::filesystem::path module = engine_module_path();
    std::error_code ignored;
    return std::filesystem::is_regular_file(module, ignored) ? std::string() : "not found at " + path_text(module);
}

MakePageView load_page_view_maker(std::string& problem) {
    static MakePageView maker = nullptr;
    if (maker) return maker;
    const std::string module = path_text(engine_module_path());
    // Every symbol bound now, so that a module that does not fit fails here,
    // with the reason, and never later in the middle of a call.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        problem = error ? error : "could not load " + module;
        return nullptr;
    }
    maker = reinterpret_cast<MakePageView>(dlsym(handle, MAKE_PAGE_VIEW_SYMBOL));
    if (!maker) problem = module + " is not this version's engine module: it has no " + MAKE_PAGE_VIEW_SYMBOL;
    return maker;  // never unloaded: the toolkit keeps what the module registered with it
}

#else

// No module: the view is linked in, and WebView2 reads no such variables.
void prepare_engine_environment() {}
std::string missing_engine_module() { return {}; }
MakePageView load_page_view_maker(std::string&) { return &orvenda_make_page_view_1; }

#endif

}  // namespace orvenda
