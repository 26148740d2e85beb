// The store's unlock and save, one key derivation, and the floor of each
// operation (raw_floor.hpp), for a small and a large notes document; then a
// summary of the medians and their ratios.
//
// HOME points into a scratch folder for the whole run, so the user's own store
// is never touched; each document size has a store of its own under it.
#include "codec.hpp"
#include "document.hpp"
#include "raw_floor.hpp"
#include "sample_document.hpp"
#include "security.hpp"
#include "storage.hpp"
#include "summary.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvenda::Document;

constexpr const char* PIN = "4821";
constexpr int SMALL = 10;
constexpr int LARGE = 10000;
// One run per repetition; the median of these is what the summary uses.
constexpr int REPETITIONS = 21;

fs::path scratch_root;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One document size: its own store (under its own HOME) and raw files.
struct Case {
    fs::path home;
    Document document;
    std::string salt;           // the store's salt bytes
    std::string verifier_salt;  // as long as the verifier's, but distinct from the key's
    fs::path floor_file;        // written by floor_save, read by floor_unlock
    fs::path raw_dir;           // where the flush benchmarks write
    std::string token_like;     // as many bytes as the store file
    std::string meta_like;      // as many bytes as the metadata file
};

void use_home(const Case& c) { ::setenv("HOME", c.home.c_str(), 1); }

Case make_case(int notes) {
    Case c;
    c.home = scratch_root / ("home-" + std::to_string(notes));
    use_home(c);
    c.document = orvenda::parse_document(orvenda::bench::sample_document(notes));
    orvenda::write_encrypted_store(PIN, c.document);
    c.salt = orvenda::hex_decode(*orvenda::get_meta().salt);
    c.verifier_salt = std::string(21, 'v') + c.salt;
    c.token_like = std::string(fs::file_size(orvenda::get_storage_file()), 'A');
    c.meta_like = read_file(orvenda::get_meta_file());

    c.raw_dir = scratch_root / ("raw-" + std::to_string(notes));
    fs::create_directories(c.raw_dir);
    c.floor_file = c.raw_dir / "floor.b64";
    orvenda::bench::floor_save(c.floor_file, c.document.text, PIN, c.salt, c.verifier_salt);
    if (orvenda::bench::floor_unlock(c.floor_file, PIN, c.salt) != c.document.text.size())
        throw std::runtime_error("the floor does not round-trip");
    return c;
}

// Built on first use, outside the timed loops.
Case& prepared(int notes) {
    static std::map<int, Case> cases;
    auto found = cases.find(notes);
    if (found == cases.end()) found = cases.emplace(notes, make_case(notes)).first;
    return found->second;
}

void pbkdf2(benchmark::State& state) {
    const Case& c = prepared(SMALL);
    for (auto _ : state) benchmark::DoNotOptimize(orvenda::derive_key_material(PIN, c.salt));
}

void unlock(benchmark::State& state) {
    const Case& c = prepared(static_cast<int>(state.range(0)));
    use_home(c);
    for (auto _ : state) {
        const Document opened = orvenda::load_encrypted_store(PIN);
        benchmark::DoNotOptimize(opened.notes_count);
    }
}

void save(benchmark::State& state) {
    const Case& c = prepared(static_cast<int>(state.range(0)));
    use_home(c);
    for (auto _ : state)
        if (!orvenda::save_encrypted_store(PIN, c.document)) state.SkipWithError("save failed");
}

void unlock_floor(benchmark::State& state) {
    const Case& c = prepared(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(orvenda::bench::floor_unlock(c.floor_file, PIN, c.salt));
}

void save_floor(benchmark::State& state) {
    const Case& c = prepared(static_cast<int>(state.range(0)));
    for (auto _ : state) orvenda::bench::floor_save(c.floor_file, c.document.text, PIN, c.salt, c.verifier_salt);
}

// The one durable write the save floor counts.
void flush(benchmark::State& state) {
    const Case& c = prepared(static_cast<int>(state.range(0)));
    for (auto _ : state) orvenda::bench::raw_durable_write(c.raw_dir / "store", c.token_like, false);
}

// The durable writes a save makes: store file, then metadata, each renamed
// into place and its folder fsynced after.
void flush_as_save(benchmark::State& state) {
    const Case& c = prepared(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        orvenda::bench::raw_durable_write(c.raw_dir / "store", c.token_like, true);
        orvenda::bench::raw_durable_write(c.raw_dir / "meta", c.meta_like, true);
    }
}

void configure(benchmark::internal::Benchmark* b, bool sized) {
    if (sized) b->Arg(SMALL)->Arg(LARGE);
    b->Iterations(1)->Repetitions(REPETITIONS)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);
}

void register_all() {
    configure(benchmark::RegisterBenchmark("pbkdf2", pbkdf2), false);
    configure(benchmark::RegisterBenchmark("unlock", unlock), true);
    configure(benchmark::RegisterBenchmark("unlock_floor", unlock_floor), true);
    configure(benchmark::RegisterBenchmark("save", save), true);
    configure(benchmark::RegisterBenchmark("save_floor", save_floor), true);
    configure(benchmark::RegisterBenchmark("flush", flush), true);
    configure(benchmark::RegisterBenchmark("flush_as_save", flush_as_save), true);
}

// Prints as the console reporter does and keeps each benchmark's median in ms.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;
    std::map<std::string, double> median_ms;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (run.error_occurred || !(median || single)) continue;
            std::string key = run.run_name.function_name;
            if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
            median_ms[key] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
        }
    }
};

fs::path make_scratch_root() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && *tmp ? fs::path(tmp) : fs::path("/tmp")) / "store-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("can't create a scratch folder");
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    scratch_root = make_scratch_root();
    ::setenv("HOME", scratch_root.c_str(), 1);
    struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(scratch_root, ignored);
        }
    } cleanup;

    // Repetitions of all benchmarks run interleaved in random order, so a burst
    // of outside load or writeback spreads over them instead of skewing one
    // ratio. Flags given on the command line come later and win.
    std::vector<char*> args(argv, argv + argc + 1);  // keeps argv's closing null
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int arg_count = argc + 1;
    benchmark::Initialize(&arg_count, args.data());
    if (benchmark::ReportUnrecognizedArguments(arg_count, args.data())) return 2;
    register_all();

    MedianReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                  : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::vector<orvenda::bench::CaseSize> sizes;
    for (int notes : {SMALL, LARGE}) {
        const Case& c = prepared(notes);
        sizes.push_back({notes, c.document.text.size(), c.token_like.size()});
    }
    orvenda::bench::print_summary(reporter.median_ms, sizes, SMALL, LARGE);
    return 0;
}
