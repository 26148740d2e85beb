/*
 * Makes, lists, checks and thins backups, each a zip archive with the store file and its metadata
 * record. take_backup reads both files, packs them in memory and has write_checked write the
 * archive, read it back and remove it if it differs. thin_backups then drops what backups_to_keep
 * doesn't want, and a second folder gets the same treatment, with its failures recorded instead of
 * thrown. The file name carries the time and the reason, and list_backups recovers them from it,
 * so names must survive a round trip through backup_file_name and parse_backup_name.
 */
#include "backups.hpp"

#include "atomic_file.hpp"
#include "civil_time.hpp"
#include "codec.hpp"
#include "errors.hpp"
#include "log.hpp"
#include "security.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>
#include <tuple>

namespace orvenda {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t HOUR_MS = 3600LL * 1000;
constexpr std::int64_t DAY_MS = 24 * HOUR_MS;
constexpr std::int64_t WEEK_MS = 7 * DAY_MS;
constexpr std::int64_t MONTH_MS = 30 * DAY_MS;
// Ages at which thinning changes pace: one backup a day is kept below 30 days, one a week below
// 182 and one a month beyond that.
constexpr std::int64_t DAILY_TIER_MS = 30 * DAY_MS;
constexpr std::int64_t WEEKLY_TIER_MS = 182 * DAY_MS;
constexpr std::size_t RISKY_KEPT = 10;
// Temporary files of a write that was cut short are cleared after this long
// (never sooner: another process may be writing one right now).
constexpr auto STALE_TEMPORARY = std::chrono::hours(1);
// The same as an exported file's entries: owner-only when unzipped on Unix.
constexpr zip_uint32_t OWNER_ONLY_FILE = 0100600u << 16;
constexpr std::string_view ZIP_SUFFIX = ".zip";

struct ReasonName {
    BackupReason reason;
    std::string_view name;
};
constexpr std::array<ReasonName, 8> REASONS = {{
    {BackupReason::Daily, "daily"},
    {BackupReason::ByHand, "by-hand"},
    {BackupReason::BeforeImport, "before-import"},
    {BackupReason::BeforeRestore, "before-restore"},
    {BackupReason::BeforePinChange, "before-pin-change"},
    {BackupReason::BeforeEmptyTrash, "before-empty-trash"},
    {BackupReason::BeforePurge, "before-purge"},
    {BackupReason::BeforeUpgrade, "before-upgrade"},
}};

FreeSpaceProbe& free_space_probe() {
    static FreeSpaceProbe probe = nullptr;
    return probe;
}

std::uint64_t free_space(const fs::path& folder) {
    if (free_space_probe()) return free_space_probe()(folder);
    std::error_code error;
    const fs::space_info space = fs::space(folder, error);
    // Unknown free space reads as plenty, so a failed query doesn't lead make_room to delete
    // backups.
    return error ? UINT64_MAX : space.available;
}

std::string digits(std::int64_t value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

// Going through u8string makes the path read the bytes as UTF-8; on Windows a plain string would
// be taken in the system's code page.
fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("can't open " + path_text(path));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Failure("can't read " + path_text(path));
    return bytes;
}

// libzip's records, released however a function is left.
struct ZipError {
    zip_error_t error;
    ZipError() { zip_error_init(&error); }
    ~ZipError() { zip_error_fini(&error); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
    [[nodiscard]] std::string text() { return zip_error_strerror(&error); }
};
struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;
struct FileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The two files a backup holds, in this order.
constexpr std::array<const char*, 2> MEMBERS = {STORE_FILE_NAME, META_FILE_NAME};

std::string pack(const BackupContents& contents, std::int64_t time_ms) {
    ZipError error;
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error.error);
    if (!target) throw Failure("can't start a backup archive: " + error.text());
    // The buffer must outlive the archive: zip_close gives up the reference the archive holds, and
    // this extra one lets the finished bytes be read afterwards.
    zip_source_keep(target);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> target_ref(target, &zip_source_free);
    Archive archive(zip_open_from_source(target, ZIP_TRUNCATE, &error.error));
    if (!archive) {
        // After a failed open the archive's reference is still ours to free; target_ref frees the
        // other.
        zip_source_free(target);
        throw Failure("can't start a backup archive: " + error.text());
    }
    const std::array<const std::string*, 2> bytes = {&contents.token, &contents.meta_text};
    for (std::size_t i = 0; i < MEMBERS.size(); ++i) {
        // The last argument 0 leaves the bytes owned by `contents`: libzip reads them as late as
        // zip_close, so they must stay alive and unchanged till then.
        zip_source_t* data = zip_source_buffer(archive.get(), bytes[i]->data(), bytes[i]->size(), 0);
        const zip_int64_t index = data ? zip_file_add(archive.get(), MEMBERS[i], data, 0) : -1;
        if (index < 0) {
            if (data) zip_source_free(data);
            throw Failure(std::string("can't pack a backup: ") + zip_strerror(archive.get()));
        }
        const auto at = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive.get(), at, ZIP_CM_STORE, 0);
        zip_file_set_mtime(archive.get(), at, static_cast<time_t>(time_ms / 1000), 0);
        zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX, OWNER_ONLY_FILE);
    }
    // zip_close frees the archive when it succeeds, hence the release that follows; when it fails,
    // the unique_ptr discards it.
    if (zip_close(archive.get()) < 0) throw Failure(std::string("can't pack a backup: ") + zip_strerror(archive.get()));
    (void)archive.release();
    std::string out;
    // The size is found by seeking to the end, then the bytes are read from the start. A failure
    // on the way leaves `out` empty, so the single test below catches them all; a finished archive
    // with two members can't be empty.
    if (zip_source_open(target) == 0) {
        if (zip_source_seek(target, 0, SEEK_END) == 0) {
            const zip_int64_t size = zip_source_tell(target);
            if (size > 0 && zip_source_seek(target, 0, SEEK_SET) == 0) {
                out.resize(static_cast<std::size_t>(size));
                if (zip_source_read(target, out.data(), out.size()) != size) out.clear();
            }
        }
        zip_source_close(target);
    }
    if (out.empty()) throw Failure("can't pack a backup");
    return out;
}

// Opens an archive from a file in place: only its directory is read.
Archive open_archive(const fs::path& file) {
    ZipError error;
#ifdef _WIN32
    zip_source_t* source = zip_source_win32w_create(file.c_str(), 0, -1, &error.error);
#else
    zip_source_t* source = zip_source_file_create(file.c_str(), 0, -1, &error.error);
#endif
    if (!source) throw Failure("can't open " + path_text(file) + ": " + error.text());
    // ZIP_CHECKCONS adds libzip's consistency checks between the directory and the entry headers,
    // so a cut or mangled archive is refused here. On success the archive owns the source.
    Archive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error.error));
    if (!archive) {
        zip_source_free(source);
        throw ValueError("not a whole backup archive (" + error.text() + ")");
    }
    return archive;
}

// The sizes of the two members, after checking the archive holds exactly
// them, stored and unencrypted. Throws ValueError.
std::array<zip_uint64_t, 2> check_structure(zip_t* archive) {
    // Two entries in total, plus a successful lookup of each name below, leaves no room for
    // extras.
    if (zip_get_num_entries(archive, 0) != static_cast<zip_int64_t>(MEMBERS.size()))
        throw ValueError("it does not hold exactly the store and its metadata");
    std::array<zip_uint64_t, 2> sizes{};
    for (std::size_t i = 0; i < MEMBERS.size(); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(archive, MEMBERS[i], 0, &stat) < 0) throw ValueError(std::string("it holds no ") + MEMBERS[i]);
        if (!(stat.valid & ZIP_STAT_SIZE) || ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE))
            throw ValueError(std::string(MEMBERS[i]) + " in it can't be read");
        // read_backup allocates by this size, so a header claiming more than 2 GiB is refused
        // before the memory is asked for.
        if (stat.size > (1ULL << 31)) throw ValueError(std::string(MEMBERS[i]) + " in it is too large");
        sizes[i] = stat.size;
    }
    return sizes;
}

bool has_zip_suffix(std::string_view name) {
    return name.size() >= ZIP_SUFFIX.size() && name.substr(name.size() - ZIP_SUFFIX.size()) == ZIP_SUFFIX;
}

void remove_stale_temporaries(const fs::path& folder) {
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = path_text(it->path().filename());
        if (name.rfind(BACKUP_NAME_PREFIX, 0) != 0 || !is_temporary_file_name(name)) continue;
        std::error_code ignored;
        const auto written = fs::last_write_time(it->path(), ignored);
        if (!ignored && now - written > STALE_TEMPORARY) fs::remove(it->path(), ignored);
    }
}

// Removes the oldest backups, never the newest or a damaged one, until
// `needed` bytes are free. Returns the names removed.
std::vector<std::string> make_room(const fs::path& folder, FolderKind kind, std::uint64_t needed) {
    std::vector<std::string> removed;
    std::vector<BackupEntry> entries = list_backups(folder, kind);
    // Damaged entries are out of the running: they are neither deleted nor counted as the newest
    // good backup that must stay.
    std::erase_if(entries, [](const BackupEntry& entry) { return entry.damaged; });
    // Newest first: the oldest are at the back; the front one stays.
    while (free_space(folder) < needed && entries.size() > 1) {
        const BackupEntry oldest = entries.back();
        entries.pop_back();
        std::error_code error;
        // A backup that can't be removed has already left the list, so the loop moves on to the
        // next and still ends.
        if (!fs::remove(folder / utf8_path(oldest.name), error) || error) continue;
        log_line("Removed the backup " + oldest.name + " to make room for a new one.");
        removed.push_back(oldest.name);
    }
    return removed;
}

// Writes one copy into `folder`, reads it back and checks it.
void write_checked(const fs::path& folder, FolderKind kind, const std::string& name, const std::string& bytes,
                   const BackupContents& contents, const StoreKey* key, std::vector<std::string>& thinned) {
    create_storage_folder(folder);
    remove_stale_temporaries(folder);
    const fs::path target = folder / utf8_path(name);
    // 64 KiB of slack on top of the archive: 1,000,000 bytes ask for 1,065,536 free.
    const std::uint64_t needed = bytes.size() + (64u << 10);
    if (free_space(folder) < needed) {
        std::vector<std::string> room = make_room(folder, kind, needed);
        thinned.insert(thinned.end(), room.begin(), room.end());
    }
    try {
        write_file_atomically(target, bytes);
    } catch (const Failure&) {
        // Perhaps the disk filled meanwhile: room once more, and one more try.
        std::vector<std::string> room = make_room(folder, kind, needed + bytes.size());
        // The second call asks for one more archive's worth of space, 2,065,536 in the example
        // above, since the first amount may already have been free. If nothing was removed, a
        // retry has no better chance and the first error goes on to the caller.
        if (room.empty()) throw;
        thinned.insert(thinned.end(), room.begin(), room.end());
        write_file_atomically(target, bytes);
    }
    std::string problem;
    // Three checks in turn: the archive opens and is whole, both members equal what was packed,
    // and the store's key opens the notes. A null key skips the last.
    try {
        const BackupContents back = read_backup(target);
        if (back.token != contents.token || back.meta_text != contents.meta_text)
            problem = "it does not read back as written";
        else if (key && !backup_opens_with(back, *key))
            problem = "its notes do not open with the key of the store";
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (!problem.empty()) {
        std::error_code ignored;
        fs::remove(target, ignored);
        throw Failure("the backup " + name + " failed its check and was removed: " + problem);
    }
}

}  // namespace

std::string_view backup_reason_name(BackupReason reason) {
    for (const ReasonName& entry : REASONS)
        if (entry.reason == reason) return entry.name;
    return "by-hand";
}

std::optional<BackupReason> backup_reason_named(std::string_view name) {
    for (const ReasonName& entry : REASONS)
        if (entry.name == name) return entry.reason;
    return std::nullopt;
}

// Put as an exclusion, so a reason added later counts as risky until it is named here.
bool is_risky_step(BackupReason reason) { return reason != BackupReason::Daily && reason != BackupReason::ByHand; }

std::string backup_file_name(std::int64_t time_ms, BackupReason reason) {
    // UTC and fixed widths make the names sort by time as plain text and keep them independent of
    // the local zone.
    const CivilTime c = civil_time(time_ms);
    return std::string(BACKUP_NAME_PREFIX) + digits(c.year, 4) + digits(c.month, 2) + digits(c.day, 2) + "T" +
           digits(c.hour, 2) + digits(c.minute, 2) + digits(c.second, 2) + "." + digits(c.milli, 3) + "Z-" +
           std::string(backup_reason_name(reason)) + std::string(ZIP_SUFFIX);
}

std::optional<BackupName> parse_backup_name(std::string_view name) {
    const std::string_view prefix = BACKUP_NAME_PREFIX;
    // prefix, YYYYMMDD "T" HHMMSS "." mmm "Z-", reason, ".zip"
    constexpr std::size_t STAMP = 8 + 1 + 6 + 1 + 3 + 2;
    if (name.substr(0, prefix.size()) != prefix || !has_zip_suffix(name)) return std::nullopt;
    name.remove_prefix(prefix.size());
    name.remove_suffix(ZIP_SUFFIX.size());
    if (name.size() <= STAMP) return std::nullopt;
    const std::string_view stamp = name.substr(0, STAMP);
    for (std::size_t i = 0; i < STAMP; ++i) {
        const char c = stamp[i];
        // '0' stands for any digit here; the other four characters must match exactly. Checking
        // this first lets number() below subtract '0' without further tests.
        const char expected = i == 8 ? 'T' : i == 15 ? '.' : i == 19 ? 'Z' : i == 20 ? '-' : '0';
        if (expected == '0' ? (c < '0' || c > '9') : c != expected) return std::nullopt;
    }
    auto number = [&stamp](std::size_t at, std::size_t width) {
        std::int64_t value = 0;
        for (std::size_t i = at; i < at + width; ++i) value = value * 10 + (stamp[i] - '0');
        return value;
    };
    const std::int64_t y = number(0, 4);
    const auto mo = static_cast<unsigned>(number(4, 2));
    const auto d = static_cast<unsigned>(number(6, 2));
    const std::int64_t h = number(9, 2), mi = number(11, 2), s = number(13, 2), ms = number(16, 3);
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return std::nullopt;
    const std::optional<BackupReason> reason = backup_reason_named(name.substr(STAMP));
    if (!reason) return std::nullopt;
    // 03:04:05.678 adds (3 * 60 + 4) * 60000 + 5 * 1000 + 678 = 11,045,678 ms to the start of its
    // day.
    const std::int64_t time = ((days_from_civil(y, mo, d) * 24 + h) * 60 + mi) * 60000 + s * 1000 + ms;
    // The range test lets day 30 of month 2 through; the time computed from it falls in month 3,
    // so the name built from that time differs and is refused. This also means that a parsed name
    // is exactly the one backup_file_name makes.
    if (backup_file_name(time, *reason) != std::string(prefix) + std::string(name) + std::string(ZIP_SUFFIX))
        return std::nullopt;  // a day that month does not have
    return BackupName{time, *reason};
}

fs::path backups_folder(const fs::path& storage_dir) { return storage_dir / BACKUPS_FOLDER_NAME; }

std::vector<BackupEntry> list_backups(const fs::path& folder, FolderKind kind) {
    std::vector<BackupEntry> out;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // No folder yet means no backups, not an error. A missing folder may set `error` as well as
    // the type, so this test comes first.
    if (status.type() == fs::file_type::not_found) return out;
    if (error) throw Failure("can't read " + path_text(folder) + ": " + error.message());
    fs::directory_iterator it(folder, error);
    if (error) throw Failure("can't read " + path_text(folder) + ": " + error.message());
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) throw Failure("can't read " + path_text(folder) + ": " + error.message());
        BackupEntry entry;
        entry.name = path_text(it->path().filename());
        if (is_temporary_file_name(entry.name)) continue;
        const std::optional<BackupName> parsed = parse_backup_name(entry.name);
        // In a Chosen folder foreign files are passed over; in the storage's own folder they are
        // listed as damaged, with the name as the problem.
        if (!parsed && kind == FolderKind::Chosen) continue;
        std::error_code size_error;
        entry.size = it->is_regular_file(size_error) ? it->file_size(size_error) : 0;
        if (parsed) {
            entry.time_ms = parsed->time_ms;
            entry.reason = parsed->reason;
        }
        try {
            if (!parsed) throw ValueError("its name is not that of a backup");
            if (!it->is_regular_file(size_error)) throw ValueError("it is not a file");
            // Checks the archive's directory, not the members' bytes, so damage inside a member
            // comes to light only in read_backup.
            const Archive archive = open_archive(it->path());
            (void)check_structure(archive.get());
        } catch (const std::exception& e) {
            entry.damaged = true;
            entry.problem = e.what();
        }
        out.push_back(std::move(entry));
    }
    std::sort(out.begin(), out.end(), [](const BackupEntry& a, const BackupEntry& b) {
        // Whole backups come before damaged ones and, by the negated time, newest first; the name
        // settles ties. make_room relies on this when it takes the oldest from the back.
        return std::tuple(a.damaged, -a.time_ms, a.name) < std::tuple(b.damaged, -b.time_ms, b.name);
    });
    return out;
}

BackupContents read_backup(const fs::path& file) {
    const Archive archive = open_archive(file);
    const std::array<zip_uint64_t, 2> sizes = check_structure(archive.get());
    BackupContents contents;
    const std::array<std::string*, 2> into = {&contents.token, &contents.meta_text};
    for (std::size_t i = 0; i < MEMBERS.size(); ++i) {
        std::unique_ptr<zip_file_t, FileClose> member(zip_fopen(archive.get(), MEMBERS[i], 0));
        if (!member) throw ValueError(std::string(MEMBERS[i]) + " in it can't be opened");
        std::string& bytes = *into[i];
        // One byte more than listed: with 100 listed, a longer member fills all 101 and fails the
        // size test below, while a member of the right length makes zip_fread reach the end, where
        // libzip compares the checksum.
        bytes.assign(static_cast<std::size_t>(sizes[i]) + 1, '\0');
        std::size_t got = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(member.get(), bytes.data() + got, bytes.size() - got);
            if (n < 0)
                throw ValueError(std::string(MEMBERS[i]) + " in it is damaged (" + zip_file_strerror(member.get()) + ")");
            if (n == 0 || got + static_cast<std::size_t>(n) == bytes.size()) {
                got += static_cast<std::size_t>(n);
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        if (got != sizes[i]) throw ValueError(std::string(MEMBERS[i]) + " in it is not the size it lists");
        bytes.resize(got);
    }
    return contents;
}

std::optional<std::string> backup_salt(const BackupContents& contents) {
    const MetaRecord meta = parse_meta(contents.meta_text);
    if (!meta.salt) return std::nullopt;
    try {
        return hex_decode(*meta.salt);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool backup_opens_with(const BackupContents& contents, const StoreKey& key) {
    const std::optional<std::string> salt = backup_salt(contents);
    return salt && *salt == key.salt && fernet_verify(key.key, contents.token);
}

TakenBackup take_backup(const fs::path& storage_dir, BackupReason reason, const StoreKey* key, std::int64_t now_ms,
                        const fs::path* second_folder) {
    BackupContents contents;
    contents.token = read_whole(storage_dir / STORE_FILE_NAME);
    contents.meta_text = read_whole(storage_dir / META_FILE_NAME);
    const fs::path folder = backups_folder(storage_dir);

    // A name of its own, even for two backups in the same millisecond.
    std::int64_t time = now_ms;
    std::error_code ignored;
    // Moves the stamp on by a millisecond until the name is free in both folders, so the two
    // copies share one name. A stamp of now_ms + 1 then lies in the future for the thinning below,
    // which keeps it.
    while (fs::exists(folder / backup_file_name(time, reason), ignored) ||
           (second_folder && fs::exists(*second_folder / backup_file_name(time, reason), ignored)))
        ++time;
    TakenBackup taken;
    taken.entry.name = backup_file_name(time, reason);
    taken.entry.time_ms = time;
    taken.entry.reason = reason;
    const std::string bytes = pack(contents, time);
    taken.entry.size = bytes.size();

    // Written before the thinning, so the age rules drop old backups only once the new one has
    // passed its check; write_checked itself removes some earlier when space is short.
    write_checked(folder, FolderKind::Storage, taken.entry.name, bytes, contents, key, taken.thinned);
    try {
        std::vector<std::string> thinned = thin_backups(folder, now_ms);
        taken.thinned.insert(taken.thinned.end(), thinned.begin(), thinned.end());
    } catch (const std::exception& e) {
        log_line(std::string("Could not thin the backups: ") + e.what());
    }
    if (second_folder) {
        try {
            // Tested before write_checked, which calls create_storage_folder on it: a folder that
            // has gone missing is to be reported, not made anew.
            if (!fs::is_directory(*second_folder)) throw Failure("the folder is not there");
            // Names removed from the second folder are dropped; `thinned` tells only about the
            // storage folder.
            std::vector<std::string> unused;
            write_checked(*second_folder, FolderKind::Chosen, taken.entry.name, bytes, contents, key, unused);
            (void)thin_backups(*second_folder, now_ms, FolderKind::Chosen);
        } catch (const std::exception& e) {
            // The first copy is in place by now, so trouble with the second is returned beside it
            // and not thrown.
            taken.second_error = e.what();
            log_line("The backup in the second folder " + path_text(*second_folder) + " failed: " + e.what());
        }
    }
    return taken;
}

namespace {

// How far apart the rules keep backups of this age.
std::int64_t spacing(std::int64_t age) {
    // An age of 10 days gives a day, 100 days a week and 200 days a month of 30 days.
    return age < DAILY_TIER_MS ? DAY_MS : age < WEEKLY_TIER_MS ? WEEK_MS : MONTH_MS;
}

}  // namespace

std::vector<bool> backups_to_keep(const std::vector<ThinItem>& items, std::int64_t now_ms) {
    std::vector<bool> keep(items.size(), false);
    std::vector<std::size_t> order;  // the ones the rules may thin, newest first
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Damaged backups and ones stamped after now_ms are outside the rules: kept, and with no
        // influence on the ages of the rest.
        if (items[i].damaged || items[i].time_ms > now_ms) keep[i] = true;
        else order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&items](std::size_t a, std::size_t b) { return items[a].time_ms > items[b].time_ms; });
    if (order.empty()) return keep;
    keep[order.front()] = true;

    std::size_t risky = 0;
    std::int64_t age = 0;
    std::map<std::pair<int, std::int64_t>, std::size_t> oldest_in_bucket;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        // Age is the sum of the gaps between neighbours, each capped at twice the spacing,
        // starting from 0 at the newest; now_ms has no part in it. A long pause therefore ages
        // older backups little. Take a newest backup, one 12 hours before it and one 100 days
        // before that: the ages are 0, 0.5 and 0.5 + 2 = 2.5 days, so the last is still in the
        // daily tier.
        if (k > 0) age += std::min(items[order[k - 1]].time_ms - items[i].time_ms, 2 * spacing(age));
        // The order runs newest first, so this keeps the ten latest risky ones; those that other
        // rules keep as well still use up a place.
        if (items[i].risky && risky < RISKY_KEPT) {
            ++risky;
            keep[i] = true;
        }
        if (age < DAY_MS) {
            keep[i] = true;
            continue;
        }
        // The tier by age; the period within it by the backup's own time, so
        // that the one kept for a period stays the one kept as time goes on.
        const std::int64_t period = spacing(age);
        const std::int64_t t = items[i].time_ms;
        // The first number keeps the tiers apart, since day 100 and week 100 would otherwise share
        // a bucket. The second is a division that rounds down for negative times too: -1 ms gives
        // 0 / period - 1 = -1, and not 0 like the first period after zero.
        const std::pair<int, std::int64_t> bucket(period == DAY_MS ? 0 : period == WEEK_MS ? 1 : 2,
                                                  t >= 0 ? t / period : (t + 1) / period - 1);
        oldest_in_bucket[bucket] = i;  // walking back in time: the last one seen is the oldest
    }
    for (const auto& [bucket, i] : oldest_in_bucket) keep[i] = true;
    return keep;
}

std::vector<std::string> thin_backups(const fs::path& folder, std::int64_t now_ms, FolderKind kind) {
    const std::vector<BackupEntry> entries = list_backups(folder, kind);
    std::vector<ThinItem> items;
    items.reserve(entries.size());
    for (const BackupEntry& entry : entries)
        items.push_back({entry.time_ms, entry.reason && is_risky_step(*entry.reason), entry.damaged});
    const std::vector<bool> keep = backups_to_keep(items, now_ms);
    std::vector<std::string> removed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (keep[i]) continue;
        std::error_code error;
        fs::remove(folder / utf8_path(entries[i].name), error);
        if (error) log_line("Could not remove the old backup " + entries[i].name + ": " + error.message());
        else removed.push_back(entries[i].name);
    }
    return removed;
}

void set_free_space_probe(FreeSpaceProbe probe) { free_space_probe() = probe; }

bool remove_backups_in(const fs::path& folder) {
    std::error_code error;
    // A folder that doesn't exist has nothing left to remove and gives true; something else under
    // that name gives false.
    if (!fs::is_directory(folder, error)) return !fs::exists(folder, error);
    bool all_gone = true;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = path_text(it->path().filename());
        // Goes by the prefix alone, so damaged backups and temporary files of backups go too,
        // while other files stay and do not affect the result.
        if (name.rfind(BACKUP_NAME_PREFIX, 0) != 0) continue;
        std::error_code removal;
        fs::remove(it->path(), removal);
        if (removal) {
            log_line("Error removing the backup " + name + ": " + removal.message());
            all_gone = false;
        }
    }
    // A listing cut short by an error also gives false, since backups may remain.
    return all_gone && !error;
}

std::optional<fs::path> read_second_folder(const fs::path& storage_dir) {
    try {
        const fs::path record = storage_dir / SECOND_FOLDER_FILE_NAME;
        std::error_code error;
        // No record is the normal case of no second folder; an empty or unreadable one reads the
        // same.
        if (!fs::is_regular_file(record, error)) return std::nullopt;
        std::string text = read_whole(record);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.empty()) return std::nullopt;
        return utf8_path(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void write_second_folder(const fs::path& storage_dir, const std::optional<fs::path>& folder) {
    const fs::path record = storage_dir / SECOND_FOLDER_FILE_NAME;
    // Clearing the choice deletes the record. A record already gone sets no error, so clearing
    // twice is fine.
    if (!folder) {
        std::error_code error;
        fs::remove(record, error);
        if (error) throw Failure("can't remove " + path_text(record) + ": " + error.message());
        return;
    }
    // The line break added here is stripped again by read_second_folder.
    write_file_atomically(record, path_text(*folder) + "\n");
}

std::int64_t clock_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Counts days by the local calendar date, so the number changes at local midnight: two hours ahead
// of UTC, 23:00 UTC already belongs to the next day. If the local time can't be had, the UTC day
// is used.
std::int64_t local_day(std::int64_t time_ms) {
    const std::time_t seconds = static_cast<std::time_t>(time_ms / 1000);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &seconds) != 0) return time_ms / DAY_MS;
#else
    if (!localtime_r(&seconds, &local)) return time_ms / DAY_MS;
#endif
    return days_from_civil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
}

std::string format_backup_time(std::int64_t time_ms) {
    const CivilTime c = civil_time(time_ms);
    return digits(c.year, 4) + "-" + digits(c.month, 2) + "-" + digits(c.day, 2) + " " + digits(c.hour, 2) + ":" +
           digits(c.minute, 2) + ":" + digits(c.second, 2) + " UTC";
}

}  // namespace orvenda
