// Backups at 10,000 notes: what a daily backup adds to the save that takes it
// (the backup alone, against the floor of copying the store's two files), and
// the disk space a year of daily use keeps under the thinning rules, simulated
// by passing the time in. Prints figures; never fails on time.
//
// HOME points into a scratch folder for the whole run: the user's own store is
// never touched.
#include "backups.hpp"
#include "document.hpp"
#include "sample_document.hpp"
#include "storage.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr const char* PIN = "4821";
constexpr int RUNS = 9;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The floor: the store's two files read and written whole, as a copy does, flushed.
void copy_floor(const fs::path& dir, const fs::path& into) {
    for (const char* name : {orvenda::STORE_FILE_NAME, orvenda::META_FILE_NAME}) {
        const std::string bytes = read_file(dir / name);
        const fs::path target = into / name;
        FILE* file = std::fopen(target.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fflush(file);
        ::fsync(fileno(file));
        std::fclose(file);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::atoi(argv[1]) : 10000;
    char pattern[] = "/tmp/orvenda-backup-bench-XXXXXX";
    const fs::path scratch = ::mkdtemp(pattern);
    ::setenv("HOME", scratch.c_str(), 1);
    const fs::path dir = orvenda::get_storage_dir();
    const orvenda::Document document = orvenda::parse_document(orvenda::bench::sample_document(notes));
    if (!orvenda::save_encrypted_store(PIN, document)) return 1;
    const std::uintmax_t store_bytes = fs::file_size(dir / orvenda::STORE_FILE_NAME);

    std::vector<double> save, backup, floor;
    std::uintmax_t backup_bytes = 0;
    const fs::path copies = scratch / "copies";
    fs::create_directories(copies);
    std::int64_t now = orvenda::clock_now_ms();
    for (int run = 0; run < RUNS; ++run) {
        orvenda::VerifierMemo memo;
        orvenda::StoreKey key;
        auto started = Clock::now();
        orvenda::save_encrypted_store(PIN, document, &memo, &key);
        save.push_back(ms_since(started));
        started = Clock::now();
        const orvenda::TakenBackup taken = orvenda::take_backup(dir, orvenda::BackupReason::Daily, &key, now);
        backup.push_back(ms_since(started));
        backup_bytes = taken.entry.size;
        now += 24LL * 3600 * 1000;  // a day later each time, so that thinning has work of its own
        started = Clock::now();
        copy_floor(dir, copies);
        floor.push_back(ms_since(started));
    }
    const double save_ms = median(save);
    const double backup_ms = median(backup);
    const double floor_ms = median(floor);
    std::printf("Backups of a %d-note store (%.1f MB sealed), median of %d runs\n", notes, store_bytes / 1e6, RUNS);
    std::printf("  the save that takes it         %8.1f ms\n", save_ms);
    std::printf("  the daily backup after it      %8.1f ms  (%.0f%% of that save, on the worker once the save is answered;\n                                             written, read back, HMAC checked, thinned)\n",
                backup_ms, 100 * backup_ms / save_ms);
    std::printf("  copying the store's two files  %8.1f ms  (the floor; the backup is %.2fx it)\n", floor_ms,
                backup_ms / floor_ms);
    std::printf("  one backup on disk             %8.1f MB  (%.4fx the store and its metadata)\n", backup_bytes / 1e6,
                static_cast<double>(backup_bytes) /
                    static_cast<double>(store_bytes + fs::file_size(dir / orvenda::META_FILE_NAME)));

    // A year of daily use: one backup a day at a varying hour, and one before a
    // risky step every ten days, each thinned as it is taken.
    std::vector<orvenda::ThinItem> kept;
    std::size_t most = 0;
    const std::int64_t start = orvenda::clock_now_ms();
    for (int day = 0; day < 365; ++day) {
        const std::int64_t at = start + day * 24LL * 3600 * 1000 + (day % 7) * 3600LL * 1000;
        kept.push_back({at, false, false});
        if (day % 10 == 3) kept.push_back({at + 600000, true, false});
        const std::vector<bool> keep = orvenda::backups_to_keep(kept, kept.back().time_ms);
        std::vector<orvenda::ThinItem> left;
        for (std::size_t i = 0; i < kept.size(); ++i)
            if (keep[i]) left.push_back(kept[i]);
        kept = std::move(left);
        most = std::max(most, kept.size());
    }
    std::printf("A year of daily use (and a risky step every 10 days), thinned as taken:\n");
    std::printf("  %zu backups kept at the end (at most %zu), %.0f MB at this store's size (%.1fx the store)\n",
                kept.size(), most, kept.size() * backup_bytes / 1e6,
                static_cast<double>(kept.size() * backup_bytes) / static_cast<double>(store_bytes));
    fs::remove_all(scratch);
    return 0;
}
