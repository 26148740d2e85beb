/*
 * Prints the closing benchmark table from a map of medians in milliseconds: document and store
 * sizes first, then absolute times for two note counts side by side, then ratios of whole
 * operations to the sum of the steps they are built from. A missing figure becomes NaN at the
 * lookup and passes through the arithmetic as NaN, so only the two places that format a figure
 * have to test for it. Nothing is returned or kept; all output goes to stdout.
 */
#include "summary.hpp"

#include <cmath>
#include <cstdio>

namespace orvenda::bench {
namespace {

// NaN rather than zero: a sum, difference or quotient with it is NaN again, so a ratio with one
// missing part ends as a dash and not as a believable number.
constexpr double NONE = NAN;

double figure(const std::map<std::string, double>& ms, const std::string& key) {
    const auto found = ms.find(key);
    return found == ms.end() ? NONE : found->second;
}

std::string millis(double value) {
    if (std::isnan(value)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", value);
    return text;
}

std::string megabytes(std::size_t bytes) {
    char text[32];
    // Decimal megabytes of 1e6 bytes: 2,500,000 bytes prints as 2.50 MB.
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// A note takes the place of the verdict: when one is given, target is not read at all.
void ratio_row(const char* what, double value, double target, const char* note = nullptr) {
    if (std::isnan(value)) {
        std::printf("  %-58s %8s\n", what, "-");
    } else if (note) {
        std::printf("  %-58s %7.2fx  %s\n", what, value, note);
    } else {
        // The comparison uses the unrounded value, so 1.104 against 1.1 prints as 1.10x and still
        // counts as over.
        std::printf("  %-58s %7.2fx  target <= %.1fx  %s\n", what, value, target,
                    value <= target ? "(within)" : "(over)");
    }
}

}  // namespace

void print_summary(const std::map<std::string, double>& ms, const std::vector<CaseSize>& sizes, int small_notes,
                   int large_notes) {
    auto at = [&](const char* name, int notes) {
        std::string key = name;
        key += '/';
        key += std::to_string(notes);
        return figure(ms, key);
    };
    auto pair = [&](const char* label, const char* name) {
        std::printf("  %-58s %12s %14s\n", label, millis(at(name, small_notes)).c_str(),
                    millis(at(name, large_notes)).c_str());
    };
    auto label = [](int notes, const char* what) {
        char text[96];
        std::snprintf(text, sizeof text, "%d notes: %s", notes, what);
        return std::string(text);
    };

    std::printf("\nSummary: median wall time of one operation\n");
    for (const CaseSize& size : sizes)
        std::printf("  %d notes: document %s, store file %s\n", size.notes, megabytes(size.document_bytes).c_str(),
                    megabytes(size.store_bytes).c_str());
    std::printf("\n  %-58s %6d notes %8d notes\n", "", small_notes, large_notes);
    std::printf("  %-58s %12s\n", "PBKDF2, one derivation", millis(figure(ms, "pbkdf2")).c_str());
    pair("unlock", "unlock");
    pair("unlock floor", "unlock_floor");
    pair("save", "save");
    pair("save floor", "save_floor");
    pair("flush: store file written, fsynced, renamed", "flush");
    pair("flush as save does it: 2 files, + folder fsync each", "flush_as_save");

    const double pbkdf2 = figure(ms, "pbkdf2");
    // Shared by the two small save ratios below. With PBKDF2 at 50 ms, flush_as_save at 10 ms and
    // a save at 121 ms, the second one is 121 / (2 x 50 + 10) = 1.10x.
    const double small_save = at("save", small_notes);
    // The syncs a save makes beyond the floor's one: the metadata file and two folder fsyncs.
    const double large_extra_syncs = at("flush_as_save", large_notes) - at("flush", large_notes);
    std::printf("\n  %-58s %8s\n", "ratio", "figure");
    ratio_row(label(small_notes, "unlock / PBKDF2").c_str(), at("unlock", small_notes) / pbkdf2, 1.1);
    ratio_row(label(small_notes, "save / (2 x PBKDF2 + flush)").c_str(),
              small_save / (2 * pbkdf2 + at("flush", small_notes)), 1.1);
    ratio_row(label(small_notes, "save / (2 x PBKDF2 + flush as save does it)").c_str(),
              small_save / (2 * pbkdf2 + at("flush_as_save", small_notes)), 1.1, "(same syncs as save)");
    ratio_row(label(large_notes, "unlock / unlock floor").c_str(),
              at("unlock", large_notes) / at("unlock_floor", large_notes), 1.5);
    ratio_row(label(large_notes, "save / save floor").c_str(), at("save", large_notes) / at("save_floor", large_notes),
              1.5);
    // The floor is raised by the difference of the two flush figures: with a floor of 120 ms,
    // flush 4 ms and flush_as_save 10 ms the divisor is 126 ms, so a save of 189 ms gives 1.50x.
    ratio_row(label(large_notes, "save / (save floor with save's syncs)").c_str(),
              at("save", large_notes) / (at("save_floor", large_notes) + large_extra_syncs), 1.5,
              "(same syncs as save)");
}

}  // namespace orvenda::bench
