/*
 * Covers backups from their file names and thinning rules to taking, listing, reading and
 * restoring them. The thinning tests use plain times and no files; the others save a store in a
 * temporary home, call take_backup with a fixed clock and look at what is in the folder. Full
 * disks and failed writes are simulated through a free-space probe and a write hook, which are
 * shared state and are reset after each test. The last test forks a child and kills it at one
 * write step after another.
 */
#include "atomic_file.hpp"
#include "backups.hpp"
#include "errors.hpp"
#include "log.hpp"
#include "security.hpp"
#include "storage.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>

#include <csignal>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace orvenda;
using orvenda::test_support::read_file;
using orvenda::test_support::write_file;
namespace fs = std::filesystem;

namespace {

// Times are in milliseconds and held in 64 bits; a month of them already exceeds 32 bits.
constexpr std::int64_t HOUR = 3600LL * 1000;
constexpr std::int64_t DAY = 24 * HOUR;
// 2026-12-16 06:45:12.345 UTC
constexpr std::int64_t T0 = 1797403512345;

const Document NOTES = parse_document(R"({"settings": {"has_pin": true}, "notes": [{"id": 1, "title": "one"}]})");
// Holds one note more than NOTES, so a loaded text shows which of the two saves it came from.
const Document LATER = parse_document(R"({"settings": {"has_pin": true}, "notes": [{"id": 1, "title": "one"}, {"id": 2}]})");

class Backups : public orvenda::test_support::TempHome {
protected:
    void TearDown() override {
        // Hook and probe are reset before the base class cleans up, so neither can act on the
        // cleanup or on the next test.
        set_write_fault_hook({});
        set_free_space_probe(nullptr);
        TempHome::TearDown();
    }
    fs::path folder() const { return storage_dir() / "backups"; }
    // Keeps the order of list_backups, which the tests below expect to be newest first.
    std::vector<std::string> names(const fs::path& where) const {
        std::vector<std::string> out;
        for (const BackupEntry& entry : list_backups(where)) out.push_back(entry.name);
        return out;
    }
};

}  // namespace

TEST(BackupNames, SayTheirTimeAndReasonAndNothingElseReadsAsOne) {
    EXPECT_EQ(backup_file_name(T0, BackupReason::Daily), "orvenda-backup-20261216T064512.345Z-daily.zip");
    for (BackupReason reason : {BackupReason::Daily, BackupReason::ByHand, BackupReason::BeforeImport,
                                BackupReason::BeforeRestore, BackupReason::BeforePinChange,
                                BackupReason::BeforeEmptyTrash, BackupReason::BeforePurge,
                                BackupReason::BeforeUpgrade}) {
        const std::optional<BackupName> parsed = parse_backup_name(backup_file_name(T0, reason));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->time_ms, T0);
        EXPECT_EQ(parsed->reason, reason);
    }
    // Time 0 is a valid stamp and must not be taken for a missing one.
    EXPECT_EQ(parse_backup_name(backup_file_name(0, BackupReason::ByHand))->time_ms, 0);
    // Among these are a temporary file's suffix, an unknown reason, 31 February, hour 24 with
    // minute 60, and a name with nothing after the prefix. A date has to exist, not just have the
    // right number of digits.
    for (const char* foreign : {"orvenda-backup-20261216T064512.345Z-daily.zip.tmp-0a1b2c",
                                "orvenda-backup-20261216T064512.345Z-weekly.zip", "orvenda-backup-20260231T000000.000Z-daily.zip",
                                "orvenda-backup-20261216T246000.000Z-daily.zip", "notes.zip", "orvenda-backup-.zip"})
        EXPECT_FALSE(parse_backup_name(foreign)) << foreign;
    // The shown time drops the milliseconds: 12.345 seconds are printed as 12.
    EXPECT_EQ(format_backup_time(T0), "2026-12-16 06:45:12 UTC");
}

// Times in, the kept set out. Each case lists backups as hours before (or,
// negative, after) the clock; `kept` names those the rules keep.
TEST(BackupThinning, KeepsWhatTheRulesSayAndNeverMoreThanARightClockWould) {
    // The vectors run in parallel, one entry per backup. An empty risky or damaged list stands for
    // all false, but kept must always be filled in.
    struct Case {
        const char* what;
        std::vector<double> hours_ago;
        std::vector<bool> risky;   // empty: none
        std::vector<bool> damaged; // empty: none
        std::vector<bool> kept;
    };
    // Turns days into the hours that Case expects.
    auto days = [](std::initializer_list<double> list) {
        std::vector<double> out;
        for (double d : list) out.push_back(d * 24);
        return out;
    };
    // Within a day the oldest backup is the one that stays: of those 25 and 30 hours old, the one
    // at 30 is kept. With the gap from 3 to 31 days counted as two, the backup at 31 days is
    // treated as 5 days old, and those at 32 and 33 as 6 and 7. They are therefore still thinned
    // by the day and none of them goes.
    std::vector<Case> cases = {
        {"one backup, however old", {24 * 400}, {}, {}, {true}},
        {"every one of the last 24 hours", {0, 1, 2, 3, 23.5}, {}, {}, {true, true, true, true, true}},
        {"one a day past the first day", {0, 25, 30, 49, 50}, {}, {}, {true, false, true, false, true}},
        {"a gap of weeks between young backups counts as two days", days({0, 1, 2, 3, 31, 32, 33, 40}), {}, {},
         {true, true, true, true, true, true, true, true}},
        {"risky ones are kept whatever their age",
         {0, 30, 31, 32, 33},
         {false, true, false, true, false},
         {},
         {true, true, false, true, true}},
        {"damaged files are never thinned", {0, 30, 31, 32}, {}, {false, true, false, false}, {true, true, false, true}},
        {"a clock set back: backups stamped in the future are kept", {5, 6, -24 * 30, -24 * 30 - 1}, {}, {},
         {true, true, true, true}},
        // The clock jumped a year forward before the newest was taken: the
        // others, a day apart, stay one a day, as under a right clock.
        {"a clock that jumped forward makes nothing look a year old", {0, 24 * 365, 24 * 366, 24 * 367}, {}, {},
         {true, true, true, true}},
        {"the same backups under a right clock", {0, 24, 48, 72}, {}, {}, {true, true, true, true}},
    };
    // Twelve risky ones within an hour, long ago: the newest ten stay by that
    // rule, the oldest as the one of its day, and the eleventh goes.
    {
        Case risky{"only the last ten risky ones are kept by that rule", {0}, {false}, {}, {true}};
        for (int i = 1; i <= 12; ++i) {
            // The step is one minute, so i = 1 is the newest of the twelve and i = 12 the oldest.
            risky.hours_ago.push_back(24 * 40 + i / 60.0);
            risky.risky.push_back(true);
            risky.kept.push_back(i != 11);
        }
        cases.push_back(risky);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Hours before the clock become absolute times; a negative number gives a time after T0.
        // The flags are read only when their list isn't empty, which keeps the index in range.
        std::vector<ThinItem> items;
        for (std::size_t i = 0; i < c.hours_ago.size(); ++i)
            items.push_back({T0 - static_cast<std::int64_t>(c.hours_ago[i] * HOUR), !c.risky.empty() && c.risky[i],
                             !c.damaged.empty() && c.damaged[i]});
        const std::vector<bool> kept = backups_to_keep(items, T0);
        // Builds a readable list of the differences, such as "1.250000d removed" for a backup 30
        // hours old. Sizes must match before the entries are compared by index; a mismatch is
        // reported by the check after this block.
        if (c.kept.size() == kept.size() && c.kept != kept) {
            std::string diff;
            for (std::size_t i = 0; i < kept.size(); ++i)
                if (kept[i] != c.kept[i]) diff += std::to_string(c.hours_ago[i] / 24) + "d " + (kept[i] ? "kept " : "removed ");
            ADD_FAILURE() << diff;
        }
        EXPECT_EQ(kept.size(), c.kept.size());
    }
}

TEST(BackupThinning, AYearOfDailyUseKeepsAboutSixtyBackups) {
    // Thinned as they are taken, one a day at a slightly different hour.
    std::vector<ThinItem> items;
    for (int d = 0; d < 365; ++d) {
        // The hour moves on by one each day and falls back every fifth day, so neighbouring
        // backups are 25 or 20 hours apart. Rules that need exact 24-hour steps would show up
        // here.
        const std::int64_t now = T0 + d * DAY + (d % 5) * HOUR;
        items.push_back({now, false, false});
        const std::vector<bool> keep = backups_to_keep(items, now);
        std::vector<ThinItem> left;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (keep[i]) left.push_back(items[i]);
        // The next day starts from what was left, as in real use: a removed backup can't come back
        // when a later day would have wanted it.
        items = left;
    }
    // One a day for 30 days, one a week to 26 weeks, one a month after: about 60.
    EXPECT_GE(items.size(), 55u);
    // The sum is 30 for the daily ones, (182 - 30) / 7 or about 22 weekly ones, and (365 - 182) /
    // 30 or about 6 monthly ones, 58 in all. The range leaves room for where days and weeks happen
    // to begin.
    EXPECT_LE(items.size(), 65u);
    const std::int64_t newest = items.back().time_ms;
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::int64_t age = newest - items[i - 1].time_ms;  // of the older of the two
        const std::int64_t gap = items[i].time_ms - items[i - 1].time_ms;
        // The widest gap allowed is twice the step of its range: 2 days, 14 days or 60 days. A
        // pair 100 days back may therefore lie up to 14 days apart. The age of the older one
        // decides, so a pair across a border gets the wider limit.
        const std::int64_t most = age <= 31 * DAY ? 2 * DAY : age <= 183 * DAY ? 14 * DAY : 60 * DAY;
        EXPECT_LE(gap, most) << "at " << age / DAY << " days";
    }
    // The first backup is from day 0 and the last from day 364 plus 4 hours, so this holds only if
    // the very first was never thinned.
    EXPECT_GE(newest - items.front().time_ms, 360 * DAY);  // the oldest stays
}

TEST_F(Backups, ABackupIsTheStoreAsItIsAndOpensWithThePinOfItsTime) {
    ASSERT_TRUE(save_encrypted_store("1234", NOTES));
    // No key is passed here. The fixed time makes the file name predictable.
    const TakenBackup taken = take_backup(storage_dir(), BackupReason::ByHand, nullptr, T0);
    EXPECT_EQ(taken.entry.name, backup_file_name(T0, BackupReason::ByHand));
    EXPECT_TRUE(taken.thinned.empty());
    EXPECT_FALSE(taken.second_error);

    const std::vector<BackupEntry> listed = list_backups(folder());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].damaged) << listed[0].problem;
    EXPECT_EQ(listed[0].size, fs::file_size(folder() / taken.entry.name));
    EXPECT_EQ(listed[0].reason, BackupReason::ByHand);
    const BackupContents contents = read_backup(folder() / taken.entry.name);
    // The backup holds the bytes of the two store files as they are on disk, still encrypted.
    EXPECT_EQ(contents.token, read_file(store_file()));
    EXPECT_EQ(contents.meta_text, read_file(meta_file()));
    // Stored, not compressed: the archive is the two files and a little more.
    EXPECT_LT(listed[0].size, contents.token.size() + contents.meta_text.size() + 400);
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(stat(folder().c_str(), &info), 0);
    // The folder needs the execute bit for its owner to be entered, hence 0700 where the files
    // have 0600.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((folder() / taken.entry.name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif

    // A new PIN later: the backup still opens with the old one, and put back
    // by hand (its two files in an empty folder) it is that store again.
    ASSERT_TRUE(save_encrypted_store("new", LATER));
    // Both keys are derived after the PIN was changed, so the PIN alone tells them apart.
    EXPECT_TRUE(backup_opens_with(contents, derive_store_key(storage_dir(), "1234")));
    EXPECT_FALSE(backup_opens_with(contents, derive_store_key(storage_dir(), "new")));
    // The current store is removed first, so the load below can only succeed with the files from
    // the backup.
    fs::remove(store_file());
    fs::remove(meta_file());
    write_file(store_file(), contents.token);
    write_file(meta_file(), contents.meta_text);
    EXPECT_EQ(load_encrypted_store("1234").text, NOTES.text);
}

TEST_F(Backups, ABackupCheckedUnderAnotherKeyIsRemovedAndReported) {
    ASSERT_TRUE(save_encrypted_store("1234", NOTES));
    StoreKey wrong = derive_store_key(storage_dir(), "9999");
    // A key passed to take_backup is used to check the finished backup. When it doesn't open, the
    // call throws and the file is taken away again, so the folder doesn't keep a backup that the
    // given key can't open.
    EXPECT_THROW((void)take_backup(storage_dir(), BackupReason::Daily, &wrong, T0), Failure);
    EXPECT_TRUE(list_backups(folder()).empty());
    StoreKey right = derive_store_key(storage_dir(), "1234");
    // The same time and reason give the same name as the failed attempt, which must not stand in
    // the way.
    EXPECT_NO_THROW((void)take_backup(storage_dir(), BackupReason::Daily, &right, T0));
    EXPECT_EQ(list_backups(folder()).size(), 1u);
}

TEST_F(Backups, TheKeyOfASaveChecksTheBackupTakenAfterIt) {
    StoreKey key;
    // The save fills in the key through its last argument, so the backup that follows can be
    // checked without the PIN being given again.
    ASSERT_TRUE(save_encrypted_store("1234", NOTES, nullptr, &key));
    EXPECT_EQ(key.key.size(), KEY_SIZE);
    EXPECT_NO_THROW((void)take_backup(storage_dir(), BackupReason::Daily, &key, T0));
}

TEST_F(Backups, DamagedAndForeignFilesAreListedAsDamagedAndNeverThinned) {
    ASSERT_TRUE(save_encrypted_store("1234", NOTES));
    // A real backup supplies the bytes from which the bad files are made. Its age of 400 days, and
    // the 300 or so of the bad ones, put them well into the range where thinning applies.
    const TakenBackup good = take_backup(storage_dir(), BackupReason::Daily, nullptr, T0 - 400 * DAY);
    const std::string whole = read_file(folder() / good.entry.name);
    struct Bad {
        std::string name;
        std::string bytes;
    };
    // holiday-photos.zip has the bytes of a good archive, so only its name can mark it as damaged.
    const std::vector<Bad> bad = {
        {backup_file_name(T0 - 300 * DAY, BackupReason::Daily), whole.substr(0, whole.size() / 2)},  // truncated
        {backup_file_name(T0 - 301 * DAY, BackupReason::Daily), ""},                                  // empty
        {backup_file_name(T0 - 302 * DAY, BackupReason::Daily), "not a zip at all"},
        {"holiday-photos.zip", whole},  // foreign name
        {"notes.txt", "hello"},
    };
    for (const Bad& file : bad) write_file(folder() / file.name, file.bytes);
    // A zip of ours with one bit flipped inside the token: read_backup finds it.
    std::string flipped = whole;
    // XOR with 1 always changes the byte, whatever it was, and leaves the file size alone.
    flipped[200] = static_cast<char>(flipped[200] ^ 1);
    const std::string flipped_name = backup_file_name(T0 - 303 * DAY, BackupReason::Daily);
    write_file(folder() / flipped_name, flipped);

    (void)take_backup(storage_dir(), BackupReason::Daily, nullptr, T0);
    const std::vector<BackupEntry> listed = list_backups(folder());
    std::size_t damaged = 0;
    for (const BackupEntry& entry : listed) {
        // Adds 1 for each damaged entry, since a bool converts to 0 or 1.
        damaged += entry.damaged;
        if (entry.damaged) {
            EXPECT_FALSE(entry.problem.empty());
        }
    }
    // Five are expected, although six files were spoiled: the flipped bit doesn't show in a
    // listing and comes out when read_backup reads the contents below.
    EXPECT_EQ(damaged, bad.size());
    // These files were there when the last take_backup did its thinning, and all of them must have
    // survived it.
    for (const Bad& file : bad) EXPECT_TRUE(fs::exists(folder() / file.name)) << file.name;
    EXPECT_THROW((void)read_backup(folder() / flipped_name), ValueError);
    EXPECT_THROW((void)read_backup(folder() / bad[0].name), ValueError);
    // A folder in place of a file is damaged too, and nothing crashes.
    fs::create_directories(folder() / backup_file_name(T0 - 500 * DAY, BackupReason::Daily));
    EXPECT_NO_THROW((void)list_backups(folder()));
}

TEST_F(Backups, AFullDiskRemovesTheOldestFirstAndNeverTheNewest) {
    ASSERT_TRUE(save_encrypted_store("1234", NOTES));
    // Taken oldest first, at three, two and one hours before T0. All are younger than a day, so
    // the thinning rules alone would remove none of them, and what goes missing below goes for
    // lack of space.
    for (int i = 3; i >= 1; --i) (void)take_backup(storage_dir(), BackupReason::BeforeImport, nullptr, T0 - i * HOUR);
    const std::vector<std::string> before = names(folder());
    ASSERT_EQ(before.size(), 3u);
    // Room for one more backup only once the two oldest are gone.
    static std::uintmax_t size = 0;
    // Static variables can be used in a lambda without being captured, which keeps the probe a
    // plain function that holds no state of its own.
    size = fs::file_size(folder() / before[0]);
    static fs::path watched;
    watched = folder();
    set_free_space_probe([](const fs::path&) -> std::uint64_t {
        // Temporary files are left out of the count, so a backup being written doesn't change the
        // answer. With three or two backups the probe reports half a backup's size; with one it
        // reports ample room. Exactly two removals are therefore needed.
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(watched)) count += !is_temporary_file_name(path_text(entry.path().filename()));
        return count <= 1 ? 10 * size + (1u << 20) : size / 2;
    });
    const TakenBackup taken = take_backup(storage_dir(), BackupReason::BeforeImport, nullptr, T0);
    // The listing is newest first, so before[2] is the oldest and is removed first, then
    // before[1].
    EXPECT_EQ(taken.thinned, (std::vector<std::string>{before[2], before[1]}));
    EXPECT_EQ(names(folder()), (std::vector<std::string>{taken.entry.name, before[0]}));
    // With nothing left to remove, the newest stays and the backup fails.
    set_free_space_probe([](const fs::path&) -> std::uint64_t { return 0; });
    // Reporting no space isn't enough to make the write fail on a real disk, so the hook throws at
    // the write step as a full disk would.
    set_write_fault_hook([](WriteStep step, std::size_t) {
        if (step == WriteStep::Write) throw Failure("No space left on device");
    });
    EXPECT_THROW((void)take_backup(storage_dir(), BackupReason::ByHand, nullptr, T0 + HOUR), Failure);
    // The older backup was given up in the attempt to make room, but the newest stays although the
    // new one failed.
    EXPECT_EQ(names(folder()), std::vector<std::string>{taken.entry.name});
}

TEST_F(Backups, ASecondFolderGetsTheSameBackupAndAMissingOneIsOnlyReported) {
    ASSERT_TRUE(save_encrypted_store("1234", NOTES));
    const fs::path second = home_ / "stick";
    fs::create_directories(second);
    write_file(second / "holiday.jpg", "not ours");
    // The second folder is passed as a pointer, and a problem with it comes back in second_error
    // instead of as an exception, so the backup in the main folder still counts.
    const TakenBackup taken = take_backup(storage_dir(), BackupReason::Daily, nullptr, T0, &second);
    EXPECT_FALSE(taken.second_error);
    EXPECT_EQ(read_file(second / taken.entry.name), read_file(folder() / taken.entry.name));
    // In a chosen folder, files with other names are passed over; in the app's own backup folder
    // they are listed as damaged.
    EXPECT_EQ(list_backups(second, FolderKind::Chosen).size(), 1u);  // the photo is not ours to list

    fs::remove_all(second);  // the stick pulled out
    // One second later, so the name differs from the first backup and the main folder ends up with
    // two.
    const TakenBackup next = take_backup(storage_dir(), BackupReason::ByHand, nullptr, T0 + 1000, &second);
    ASSERT_TRUE(next.second_error);
    EXPECT_FALSE(fs::exists(second));  // never made again on the computer's own disk
    EXPECT_EQ(list_backups(folder()).size(), 2u);

    fs::create_directories(second);
    write_file(second / "holiday.jpg", "not ours");
    (void)take_backup(storage_dir(), BackupReason::ByHand, nullptr, T0 + 2000, &second);
    // Success means that the backups are gone, not that the folder is empty: the photo stays.
    EXPECT_TRUE(remove_backups_in(second));
    EXPECT_TRUE(fs::exists(second / "holiday.jpg"));
    EXPECT_TRUE(list_backups(second, FolderKind::Chosen).empty());
}

TEST_F(Backups, InstallingABackupsFilesPutsItsStoreBackUnderItsPin) {
    ASSERT_TRUE(save_encrypted_store("old", NOTES));
    const TakenBackup taken = take_backup(storage_dir(), BackupReason::ByHand, nullptr, T0);
    ASSERT_TRUE(save_encrypted_store("new", LATER));
    const BackupContents contents = read_backup(folder() / taken.entry.name);
    // Token and meta text must come from the same backup, since they are installed together as one
    // store.
    install_store_files(storage_dir(), contents.token, contents.meta_text);
    EXPECT_EQ(load_encrypted_store("old").text, NOTES.text);
    // The PIN travels with the files: once the older store is back, the newer PIN no longer opens
    // it.
    EXPECT_THROW((void)load_encrypted_store("new"), ValueError);
    // The pending file belongs to an installation in progress and must be gone when it has
    // finished.
    EXPECT_FALSE(fs::exists(storage_dir() / PENDING_STORE_FILE_NAME));
}

TEST_F(Backups, AWipeLeavesNoBackupBehind) {
    ASSERT_TRUE(save_encrypted_store("1234", NOTES));
    (void)take_backup(storage_dir(), BackupReason::ByHand, nullptr, T0);
    // This folder belongs to the app, so a wipe takes foreign files in it too, unlike
    // remove_backups_in on a chosen folder.
    write_file(folder() / "foreign.bin", "x");
    EXPECT_TRUE(reset_all_data());
    EXPECT_FALSE(fs::exists(folder()));
}

#ifndef _WIN32
// A process killed before every step of writing a backup: the store opens as
// before and no half backup is listed; the next backup goes through.
TEST_F(Backups, ABackupKilledAtAnyStepLeavesTheStoreIntactAndNoHalfBackup) {
    // The large note gives the backup a body of some 300 KB, so there is real content to be cut
    // off part-way.
    const std::string big(300000, 'x');
    const Document large = parse_document(R"({"settings": {}, "notes": [")" + big + R"("]})");
    ASSERT_TRUE(save_encrypted_store("1234", large));
    (void)take_backup(storage_dir(), BackupReason::Daily, nullptr, T0 - 2 * DAY);
    // Kept in memory to compare the store files byte by byte after each kill.
    const std::string store = read_file(store_file());
    const std::string meta = read_file(meta_file());
    // Has no end condition of its own: each round kills the child one step later, until a child
    // gets through every step and the loop breaks.
    for (int step = 0;; ++step) {
        SCOPED_TRACE("killed before write step " + std::to_string(step));
        // The child gets its own copy of memory, so its hook and its death don't touch the parent.
        // The folder on disk is shared, and that is what the parent inspects.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int calls = 0;
            set_write_fault_hook([&calls, step](WriteStep, std::size_t) {
                // The count is compared before it goes up: step 0 dies at the first call of the
                // hook, and step 3 lets three calls pass and dies at the fourth.
                if (calls++ == step) raise(SIGKILL);
            });
            (void)!std::freopen("/dev/null", "w", stdout);
            // Both ways out end in _exit, so the child never returns into the test framework,
            // where it would go on as a second test run and clean up the folder the parent still
            // needs.
            try {
                (void)take_backup(storage_dir(), BackupReason::ByHand, nullptr, T0 + step);
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // False when the signal ended the child, true when it reached one of the _exit calls and
        // no kill step was left.
        const bool finished = WIFEXITED(status);
        EXPECT_EQ(read_file(store_file()), store);
        EXPECT_EQ(read_file(meta_file()), meta);
        EXPECT_EQ(load_encrypted_store("1234").text, large.text);
        // A child killed after the rename may leave a complete new backup. That is allowed, so the
        // number isn't checked, only that each listed one is whole and holds the same store.
        for (const BackupEntry& entry : list_backups(folder())) {
            EXPECT_FALSE(entry.damaged) << entry.name << ": " << entry.problem;
            EXPECT_EQ(read_backup(folder() / entry.name).token, store);
        }
        if (finished) {
            // Status 1 would mean that take_backup threw although it wasn't interrupted.
            EXPECT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        // A limit against looping forever, in case the child is killed every time.
        ASSERT_LT(step, 50);
    }
}
#endif
