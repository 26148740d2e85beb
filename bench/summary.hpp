// The table printed after the store benchmarks: their medians side by side,
// and each operation's ratio to the primitives it stands on.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace orvenda::bench {

struct CaseSize {
    int notes = 0;
    std::size_t document_bytes = 0;
    std::size_t store_bytes = 0;
};

// `median_ms` is keyed "<benchmark>/<notes>" ("pbkdf2" has no notes); a missing
// figure (a filtered-out benchmark) prints as "-".
void print_summary(const std::map<std::string, double>& median_ms, const std::vector<CaseSize>& sizes,
                   int small_notes, int large_notes);

}  // namespace orvenda::bench
