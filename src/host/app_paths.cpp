/*
 * Finds the program's resources, page extensions and engine module from where the running
 * executable lies. The lookups start at executable_path, and is_packaged_build chooses between the
 * program's own folder and an installed share and lib tree. Nothing is cached, so each call asks
 * the system again.
 */
#include "app_paths.hpp"

#include "errors.hpp"

#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvenda {
namespace fs = std::filesystem;

namespace {

fs::path installed_resources(const fs::path& exe_dir) {
    // An exe_dir of /usr/bin gives /usr/share/orvenda.
    return exe_dir.parent_path() / "share" / "orvenda";
}

fs::path installed_libraries(const fs::path& exe_dir) {
    return exe_dir.parent_path() / "lib" / "orvenda";
}

}  // namespace

fs::path executable_path() {
#ifdef _WIN32
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) throw Failure("can't find the program's own path");
        // A result equal to the buffer size means the path was cut short, so the buffer doubles
        // (260, then 520) and the call is repeated.
        if (n < buffer.size()) return fs::weakly_canonical(fs::path(std::wstring(buffer.data(), n)));
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
    // Follows symlinks, so a program started through a link still yields its real folder.
    fs::path path = fs::canonical("/proc/self/exe", error);
    if (error) throw Failure("can't find the program's own path: " + error.message());
    return path;
#endif
}

bool is_packaged_build() {
#ifdef ORVENDA_PACKAGED_BUILD
    return true;
#else
    const fs::path exe_dir = executable_path().parent_path();
    std::error_code ignored;
    // A ui folder beside the program rules out an installed tree, even when the folder is named
    // bin.
    return exe_dir.filename() == "bin" && !fs::exists(exe_dir / "ui", ignored) &&
           fs::is_directory(installed_resources(exe_dir) / "ui", ignored);
#endif
}

fs::path get_base_dir() {
    const fs::path exe_dir = executable_path().parent_path();
#ifdef ORVENDA_PACKAGED_BUILD
    return exe_dir;  // the Windows package unpacks ui/ and assets/ beside the program
#else
    return is_packaged_build() ? installed_resources(exe_dir) : exe_dir;
#endif
}

fs::path page_extensions_dir() {
    const fs::path exe_dir = executable_path().parent_path();
    return is_packaged_build() ? installed_libraries(exe_dir) / "web-extensions" : exe_dir / "web-extensions";
}

fs::path engine_module_path() {
    const fs::path exe_dir = executable_path().parent_path();
    return (is_packaged_build() ? installed_libraries(exe_dir) : exe_dir) / "liborvenda-engine.so";
}

}  // namespace orvenda
