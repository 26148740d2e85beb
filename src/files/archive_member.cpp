/*
 * Opens an import's source files as self-closing C FILE handles and reads their write time. Both
 * openers share one platform-specific helper and differ only in which failures they throw.
 */
#include "archive_member.hpp"

#include "errors.hpp"
#include "log.hpp"

#include <cerrno>
#include <chrono>

namespace orvenda {

namespace {

OpenFile open_file(const std::filesystem::path& path) {
#ifdef _WIN32
    return OpenFile(_wfopen(path.c_str(), L"rb"));
#else
    return OpenFile(std::fopen(path.c_str(), "rb"));
#endif
}

}  // namespace

OpenFile open_for_reading(const std::filesystem::path& path) {
    OpenFile file = open_file(path);
    if (!file) throw Failure("can't open " + path_text(path.filename()));
    return file;
}

OpenFile open_if_allowed(const std::filesystem::path& path) {
    // Cleared first, so that an EACCES left by an earlier call can't pass for this one's result.
    errno = 0;
    OpenFile file = open_file(path);
    if (!file && errno != EACCES && errno != EPERM) throw Failure("can't open " + path_text(path.filename()));
    return file;
}

std::int64_t written_ms(const std::filesystem::path& path) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return 0;
    // The file clock's epoch may differ from the system clock's, so convert before counting.
    const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

// The shift rounds down: 1.9 MiB gives "1 MB".
std::string mib_text(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace orvenda
