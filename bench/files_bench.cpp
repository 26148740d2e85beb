// Times the host's side of the page's "All notes as Markdown" export and of
// importing that archive back, with 10,000 notes: the archive made from the
// document and written (through a temporary file and a rename), and the
// archive read back, unpacked, checked and turned into the reply the page
// gets. Prints figures; never fails on time.
//
// Usage: files_bench [NOTES] [REPLY_FILE]  (REPLY_FILE: where to leave the
// import's reply for bench/files_page_bench.js, which times the page's side.)
#include "atomic_file.hpp"
#include "file_exchange.hpp"
#include "json_text.hpp"
#include "sample_document.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace orvenda;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class Job>
double time_ms(Job job) {
    const auto start = std::chrono::steady_clock::now();
    job();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::stoi(argv[1]) : 10000;
    const std::string reply_file = argc > 2 ? argv[2] : "";
    constexpr int RUNS = 5;
    const std::string document = bench::sample_document(notes);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvenda-files-bench";
    std::filesystem::create_directories(folder);
    const std::filesystem::path archive = folder / "notes.zip";

    std::vector<double> exports;
    std::vector<double> imports;
    std::string reply;
    for (int run = 0; run < RUNS; ++run) {
        exports.push_back(time_ms([&] { write_file_atomically(archive, export_bytes(ExportKind::MarkdownZip, document)); }));
        imports.push_back(time_ms([&] {
            const ImportedFiles read = read_import_files({archive});
            reply = "{\"success\": true, ";
            read.append_members(reply);
            reply += "}";
        }));
    }
    std::printf("Host side, %d notes (%.1f MB of document), median of %d runs:\n", notes, document.size() / 1048576.0,
                RUNS);
    std::printf("  export as Markdown: archive made and written  %8.1f ms  (%.1f MB zip)\n", median(exports),
                std::filesystem::file_size(archive) / 1048576.0);
    std::printf("  import: archive read, unpacked, checked, reply made  %8.1f ms  (%.1f MB reply)\n", median(imports),
                reply.size() / 1048576.0);
    if (!reply_file.empty()) std::ofstream(reply_file, std::ios::binary) << reply;
    std::filesystem::remove_all(folder);
    return 0;
}
