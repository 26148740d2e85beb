// pipeline_bench [RUNS]: times unlock and save on the existing store under
// $HOME, the way python_pipeline.py times its own, and prints the medians as
// one JSON line. The PIN is the first line of standard input.
//
// Save seals the document as the unlock returned it: our document is its
// canonical text already, so there is nothing to serialise first.
#include "document.hpp"
#include "storage.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <iostream>
#include <string>
#include <vector>

namespace {

template <class Step>
double median_ms(int runs, Step step) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    const std::size_t mid = times.size() / 2;
    return times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::string pin;
    std::getline(std::cin, pin);
    try {
        if (!orvenda::storage_exists()) throw std::runtime_error("no store under $HOME");
        // One unlock before timing, as python_pipeline.py needs for its document.
        orvenda::Document document = orvenda::load_encrypted_store(pin);
        const double unlock = median_ms(runs, [&] { document = orvenda::load_encrypted_store(pin); });
        const double save = median_ms(runs, [&] {
            if (!orvenda::save_encrypted_store(pin, document)) throw std::runtime_error("save failed");
        });
        std::printf("{\"impl\": \"c++\", \"notes\": %zu, \"document_bytes\": %zu, \"runs\": %d, "
                    "\"unlock_ms\": %.3f, \"save_ms\": %.3f}\n",
                    document.notes_count, document.text.size(), runs, unlock, save);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pipeline_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
