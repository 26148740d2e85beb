#include "api.hpp"
#include "atomic_file.hpp"
#include "backups.hpp"
#include "errors.hpp"
#include "json_text.hpp"
#include "storage.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvenda;
namespace fs = std::filesystem;
using orvenda::test_support::write_file;

namespace {

constexpr const char* DOC = R"({"settings": {"has_pin": true}, "notes": [{"t": "раз"}, {"t": "два"}]})";
constexpr const char* OTHER = R"({"settings": {"has_pin": true}, "notes": [{"t": "три"}]})";

std::string q(const std::string& text) { return json_quote(text); }

class ApiBackups : public orvenda::test_support::TempHome {
protected:
    void TearDown() override {
        set_write_fault_hook({});
        TempHome::TearDown();
    }
    fs::path folder() const { return storage_dir() / "backups"; }
    nlohmann::json listed() { return nlohmann::json::parse(api.list_backups().to_json()); }
    Api api;
};

}  // namespace

// The first save of a day takes a backup after it is written; the next ones
// that day do not; a backup of an earlier day counts for nothing today.
TEST_F(ApiBackups, TheFirstSaveOfEachDayTakesADailyBackup) {
    ASSERT_TRUE(api.unlock(q("1234")).success.value());  // creates the store: no save of the page's yet
    EXPECT_TRUE(list_backups(folder()).empty());
    // A backup before a risky step today does not stand in for the daily one.
    (void)take_backup(storage_dir(), BackupReason::BeforeImport, nullptr, clock_now_ms() - 1000);
    ASSERT_TRUE(api.save_store(q("1234"), DOC).success.value());
    EXPECT_EQ(list_backups(folder()).size(), 1u);  // not before the save is answered
    api.take_deferred_backup();
    ASSERT_TRUE(api.save_store(q("1234"), DOC).success.value());
    api.take_deferred_backup();
    std::vector<BackupEntry> entries = list_backups(folder());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].reason, BackupReason::Daily);
    fs::remove(folder() / entries[1].name);
    const StoreKey key = derive_store_key(storage_dir(), "1234");
    EXPECT_TRUE(backup_opens_with(read_backup(folder() / entries[0].name), key));

    // Yesterday's backup only: a new session's first save takes today's.
    fs::remove(folder() / entries[0].name);
    (void)take_backup(storage_dir(), BackupReason::Daily, nullptr, clock_now_ms() - 36 * 3600 * 1000LL);
    Api next;
    ASSERT_TRUE(next.save_store(q("1234"), DOC).success.value());
    next.take_deferred_backup();
    EXPECT_EQ(list_backups(folder()).size(), 2u);
}

TEST_F(ApiBackups, AFailedBackupNeverFailsTheSaveAndIsShown) {
    fs::create_directories(storage_dir());
    write_file(folder(), "a file where the folder goes");
    ASSERT_TRUE(api.save_store(q("1"), DOC).success.value());
    api.take_deferred_backup();
    const nlohmann::json list = listed();
    EXPECT_EQ(list["success"], false);  // the folder can't be listed: a file
    fs::remove(folder());
    const nlohmann::json after = nlohmann::json::parse(api.backup_now(q("by-hand")).to_json());
    EXPECT_EQ(after["success"], true);
    EXPECT_EQ(listed()["failure"], nullptr);  // the success clears it
}

TEST_F(ApiBackups, BackupNowBeforeARiskyStepIsListedWithItsReason) {
    EXPECT_EQ(api.backup_now(q("before-restore")).error, "the notes are locked");
    ASSERT_TRUE(api.save_store(q("1"), DOC).success.value());
    api.take_deferred_backup();
    for (const char* wrong : {"daily", "whenever", "../x"}) EXPECT_EQ(api.backup_now(q(wrong)).error, "unknown reason for a backup");
    EXPECT_EQ(api.backupNow("5").success, false);
    const nlohmann::json taken = nlohmann::json::parse(api.backup_now(q("before-pin-change")).to_json());
    ASSERT_EQ(taken["success"], true) << taken;
    EXPECT_NE(taken["name"].get<std::string>().find("-before-pin-change.zip"), std::string::npos);

    const nlohmann::json list = listed();
    EXPECT_EQ(list["count"], 2);  // the daily one and this one
    EXPECT_EQ(list["backups"][0]["name"], taken["name"]);
    EXPECT_EQ(list["backups"][0]["reason"], "before-pin-change");
    EXPECT_EQ(list["backups"][0]["time"], taken["time"]);
    EXPECT_EQ(list["backups"][0]["damaged"], false);
    EXPECT_EQ(list["last"]["reason"], "before-pin-change");
    EXPECT_EQ(list["bytes"], list["backups"][0]["size"].get<std::uint64_t>() + list["backups"][1]["size"].get<std::uint64_t>());
    EXPECT_EQ(list["failure"], nullptr);

    // A store that the session's PIN does not open (written behind its back):
    // the backup fails its check, is removed and the failure shown.
    ASSERT_TRUE(save_encrypted_store("other", parse_document(OTHER)));
    EXPECT_FALSE(api.backup_now(q("by-hand")).success.value());
    EXPECT_EQ(listed()["count"], 2);
    EXPECT_NE(listed()["failure"]["error"].get<std::string>().find("failed its check"), std::string::npos);
}

TEST_F(ApiBackups, ABackupOpensReadOnlyWithThePinOfItsTime) {
    ASSERT_TRUE(api.save_store(q("old"), DOC).success.value());
    api.take_deferred_backup();
    const std::string name = list_backups(folder())[0].name;
    ASSERT_TRUE(api.save_store(q("new"), OTHER).success.value());

    EXPECT_EQ(api.open_backup(q(name), q("new")).error, INVALID_PIN_OR_CORRUPTED);
    const ResultRecord opened = api.openBackup(q(name), q("old"));
    ASSERT_TRUE(opened.data);
    EXPECT_EQ(opened.data->text, DOC);
    EXPECT_EQ(api.session().current_payload->text, OTHER);  // the session is as it was
    EXPECT_EQ(api.session().current_pin, "new");

    for (const std::string& bad : {std::string("../secure_notes.enc"), "backups/" + name, std::string("notes.zip")})
        EXPECT_EQ(api.open_backup(q(bad), q("old")).error, "no backup of that name") << bad;
    write_file(folder() / "orvenda-backup-20200101T000000.000Z-daily.zip", "cut short");
    EXPECT_EQ(api.open_backup(q("orvenda-backup-20200101T000000.000Z-daily.zip"), q("old")).success, false);
    EXPECT_EQ(listed()["backups"][1]["damaged"], true);  // damaged files last
}

TEST_F(ApiBackups, AWipeLeavesNoBackupBehind) {
    ASSERT_TRUE(api.save_store(q("1"), DOC).success.value());
    api.take_deferred_backup();
    ASSERT_TRUE(api.backup_now(q("by-hand")).success.value());
    EXPECT_TRUE(api.reset_data().success.value());
    EXPECT_FALSE(fs::exists(folder()));
}

// The second folder gets the same backups; one that is gone is reported and
// the backups in the storage folder go on; a wipe takes the backups there too.
TEST_F(ApiBackups, ASecondFolderGetsTheSameBackupsAndAMissingOneIsReported) {
    const fs::path stick = home_ / "stick";
    EXPECT_EQ(api.set_second_folder(stick).error, "the folder is not there");
    fs::create_directories(stick);
    write_file(stick / "photo.jpg", "not ours");
    ASSERT_TRUE(api.save_store(q("1"), DOC).success.value());
    api.take_deferred_backup();  // the daily backup: before the folder was chosen
    EXPECT_EQ(api.set_second_folder(storage_dir() / "backups").error, "that folder is the app's own");
    const nlohmann::json chosen = nlohmann::json::parse(api.set_second_folder(stick).to_json());
    EXPECT_EQ(chosen["name"], "stick");
    EXPECT_EQ(listed()["second"]["name"], "stick");
    EXPECT_EQ(listed()["second"]["missing"], false);

    const nlohmann::json taken = nlohmann::json::parse(api.backup_now(q("by-hand")).to_json());
    ASSERT_EQ(taken["success"], true);
    EXPECT_TRUE(fs::exists(stick / taken["name"].get<std::string>()));

    fs::rename(stick, home_ / "pulled-out");
    EXPECT_EQ(api.backup_now(q("before-empty-trash")).success, true);
    nlohmann::json list = listed();
    EXPECT_EQ(list["count"], 3);
    EXPECT_EQ(list["second"]["missing"], true);
    EXPECT_EQ(list["second"]["error"], "the folder is not there");
    EXPECT_FALSE(fs::exists(stick));

    fs::rename(home_ / "pulled-out", stick);
    ASSERT_TRUE(api.backup_now(q("by-hand")).success.value());
    EXPECT_EQ(listed()["second"]["error"], nullptr);
    EXPECT_TRUE(api.reset_data().success.value());
    EXPECT_TRUE(list_backups(stick, FolderKind::Chosen).empty());
    EXPECT_TRUE(fs::exists(stick / "photo.jpg"));
    EXPECT_FALSE(read_second_folder(storage_dir()));

    ASSERT_TRUE(api.save_store(q("1"), DOC).success.value());
    ASSERT_TRUE(api.set_second_folder(stick).success.value());
    EXPECT_TRUE(api.forget_backup_folder().success.value());
    EXPECT_EQ(listed()["second"], nullptr);
}
