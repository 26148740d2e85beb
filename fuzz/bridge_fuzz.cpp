// The bridge: any message text, with the host API over a throwaway storage
// folder. Every message is refused or answered with a well-formed reply.
#include "bridge.hpp"
#include "json_text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* TOKEN = "fuzz-token";

orvenda::Bridge& bridge() {
    static orvenda::Api api;
    static orvenda::Bridge instance = [] {
        std::string home = (std::filesystem::temp_directory_path() / "orvenda-bridge-fuzz-XXXXXX").string();
        if (!mkdtemp(home.data())) std::abort();
        setenv("HOME", home.c_str(), 1);
        // The log lines would drown the fuzzer's own output.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        return orvenda::Bridge(api, TOKEN);
    }();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string message(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> reply = bridge().handle(message).reply;
    if (!reply) return 0;
    const orvenda::JsonText parsed = orvenda::parse_json(*reply);  // throws (and so aborts) if malformed
    if (!parsed.member("id") || !parsed.member("result")) std::abort();
    (void)orvenda::reply_script(*reply);
    return 0;
}
