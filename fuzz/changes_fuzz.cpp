// Change sets, whole saves and locks in any order, chosen by the input, applied
// to the document the host holds: after every step it is canonical text whose
// index matches it, and equal to the page's copy with the same steps applied
// (tests/support/change_sequences.hpp, which the randomised test shares).
#include "change_sequences.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

orvenda::Api& api() {
    static orvenda::Api instance = [] {
        std::string home = (std::filesystem::temp_directory_path() / "orvenda-changes-fuzz-XXXXXX").string();
        if (!mkdtemp(home.data())) std::abort();
        setenv("HOME", home.c_str(), 1);
        // Each save logs its (intended) failure; the lines would drown the fuzzer's output.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        orvenda::test_support::hold_documents_only();
        return orvenda::Api();
    }();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvenda::test_support::Choices choices(data, size);
    const std::string failure = orvenda::test_support::run_change_sequence(api(), choices);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
