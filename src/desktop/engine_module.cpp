#include "engine_module.hpp"

#include "app_paths.hpp"
#include "log.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef ORVENDA_ENGINE_MODULE  // set where the build makes the module
#include <dlfcn.h>

#include <future>
#include <system_error>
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

namespace {

// The engine's library loading ahead: the module's load waits for it, and so
// does the program's end (the future's destructor), should it come first.
std::future<void>& engine_loading() {
    static std::future<void> loading;
    return loading;
}

}  // namespace

// Most of the module's load is the engine's library (WebKitGTK and what it
// brings, about 90 ms on a small machine), and it owes nothing to the
// toolkit, so it loads while the window is shown. The module itself is not
// loaded here: its wxWebView part registers classes with the toolkit, which
// only the toolkit's thread may do. By now the toolkit has started, and the
// environment is not written any more while the library's code starts.
void start_loading_engine() {
#ifdef ORVENDA_ENGINE_LIBRARY
    std::future<void>& loading = engine_loading();
    if (loading.valid()) return;
    try {
        loading = std::async(std::launch::async, [] { (void)dlopen(ORVENDA_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL); });
    } catch (const std::system_error&) {
        // No thread: the module's load does it all.
    }
#endif
}

MakePageView load_page_view_maker(std::string& problem) {
    static MakePageView maker = nullptr;
    if (maker) return maker;
    if (engine_loading().valid()) engine_loading().get();  // kept loaded: the module holds it too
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
void start_loading_engine() {}
std::string missing_engine_module() { return {}; }
MakePageView load_page_view_maker(std::string&) { return &orvenda_make_page_view_1; }

#endif

}  // namespace orvenda
