#include "archive_member.hpp"

#include "errors.hpp"
#include "log.hpp"

namespace orvenda {

OpenFile open_for_reading(const std::filesystem::path& path) {
#ifdef _WIN32
    OpenFile file(_wfopen(path.c_str(), L"rb"));
#else
    OpenFile file(std::fopen(path.c_str(), "rb"));
#endif
    if (!file) throw Failure("can't open " + path_text(path.filename()));
    return file;
}

std::string mib_text(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace orvenda
