// Windows only: where the store lives (APPDATA, or the profile without it),
// folder names beyond ASCII, and saving over and wiping a read-only store.
#include "atomic_file.hpp"
#include "cli_commands.hpp"
#include "document.hpp"
#include "errors.hpp"
#include "log.hpp"
#include "storage.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>

using namespace orvenda;
using orvenda::test_support::get_env;
using orvenda::test_support::make_temp_dir;
using orvenda::test_support::read_file;
using orvenda::test_support::set_env;
using orvenda::test_support::utf8_path;
using orvenda::test_support::utf8_text;
using orvenda::test_support::write_file;
namespace fs = std::filesystem;

namespace {

const Document NOTES = parse_document(R"({"settings": {"has_pin": true}, "notes": [{"title": "Список"}]})");
const Document OTHER = parse_document(R"({"settings": {"has_pin": true}, "notes": ["new"]})");

// Saves and restores both variables the storage folder depends on.
class WindowsStorage : public ::testing::Test {
protected:
    void SetUp() override {
        saved_appdata_ = get_env("APPDATA");
        saved_profile_ = get_env("USERPROFILE");
        dir_ = make_temp_dir("orvenda-windows");
    }
    void TearDown() override {
        set_write_fault_hook({});
        set_env("APPDATA", saved_appdata_);
        set_env("USERPROFILE", saved_profile_);
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(dir_);
    }

    // APPDATA in a folder whose name has Cyrillic letters, a space and an apostrophe.
    fs::path use_awkward_appdata() {
        const fs::path appdata = dir_ / utf8_path("Пользователь O'Brien") / "AppData" / "Roaming";
        set_env("APPDATA", utf8_text(appdata));
        return appdata;
    }

    static bool read_only(const fs::path& path) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    }
    static void make_read_only(const fs::path& path) {
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    }

    std::optional<std::string> saved_appdata_;
    std::optional<std::string> saved_profile_;
    fs::path dir_;
};

std::string cli(const std::vector<std::string>& args, const std::string& pin = "") {
    std::istringstream in(pin + "\n");
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_cli(args, [&in] { return read_pin_line(in); }, out, err);
    return std::to_string(status) + " " + out.str() + err.str();
}

}  // namespace

TEST_F(WindowsStorage, TheStoreLivesInAppdataWhateverItsFolderIsCalled) {
    const fs::path expected = use_awkward_appdata() / "Orvenda";
    EXPECT_EQ(get_storage_dir(), expected);
    EXPECT_TRUE(fs::is_directory(expected));  // created with its parents

    ASSERT_TRUE(save_encrypted_store("пин", NOTES));
    EXPECT_TRUE(fs::exists(expected / "secure_notes.enc"));
    EXPECT_TRUE(fs::exists(expected / "app_meta.json"));
    EXPECT_EQ(load_encrypted_store("пин").text, NOTES.text);
    EXPECT_EQ(get_meta().has_pin, "true");

    // The command-line program names the folder in UTF-8 and reads a file from it.
    const fs::path source = expected.parent_path() / utf8_path("Заметки «копия».json");
    write_file(source, OTHER.text);
    // What it replaced is kept first, as a backup in the same folder.
    const std::string imported = cli({"import", "--replace", utf8_text(source)}, "новый");
    EXPECT_EQ(imported.rfind("0 Backed up the store first as orvenda-backup-", 0), 0u) << imported;
    EXPECT_TRUE(imported.ends_with("-before-import.zip\nImported 1 notes into " +
                                   utf8_text(expected / "secure_notes.enc") + "\n"))
        << imported;
    EXPECT_EQ(cli({"export"}, "новый"), "0 " + OTHER.text + "\n");
    EXPECT_EQ(cli({"info"}).rfind("0 Storage folder: " + utf8_text(expected) + "\n", 0), 0u);

    EXPECT_TRUE(reset_all_data());
    // The lock file the import held stays: it holds nothing.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(expected)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{LOCK_FILE_NAME});
}

TEST_F(WindowsStorage, WithoutAppdataTheProfilesRoamingFolderIsUsed) {
    const fs::path profile = dir_ / utf8_path("Иван Петров");
    set_env("APPDATA", std::nullopt);
    set_env("USERPROFILE", utf8_text(profile));
    EXPECT_EQ(get_storage_dir(), profile / "AppData" / "Roaming" / "Orvenda");
}

TEST_F(WindowsStorage, WithNeitherVariableEveryOperationFailsCleanly) {
    set_env("APPDATA", std::nullopt);
    set_env("USERPROFILE", std::nullopt);
    EXPECT_THROW((void)get_storage_dir(), Failure);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(save_encrypted_store("1", NOTES));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error saving encrypted store: neither APPDATA nor USERPROFILE is set\n");
    EXPECT_THROW((void)load_encrypted_store("1"), Failure);
}

// Windows will not replace a read-only file; a store restored with that
// attribute must still take saves.
TEST_F(WindowsStorage, SavingReplacesAReadOnlyStore) {
    const fs::path dir = use_awkward_appdata() / "Orvenda";
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    make_read_only(dir / "secure_notes.enc");
    make_read_only(dir / "app_meta.json");
    ASSERT_TRUE(save_encrypted_store("1", OTHER));
    EXPECT_EQ(load_encrypted_store("1").text, OTHER.text);
    EXPECT_FALSE(read_only(dir / "secure_notes.enc"));
    EXPECT_FALSE(read_only(dir / "app_meta.json"));
}

// When the replace fails all the same (here: another program holds the file
// open), the old file is left exactly as it was, attribute included.
TEST_F(WindowsStorage, AReadOnlyFileThatCannotBeReplacedIsLeftAsItWas) {
    const fs::path file = dir_ / "secure_notes.enc";
    write_file(file, "the old store");
    make_read_only(file);
    const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    try {
        write_file_atomically(file, "the new store");
        ADD_FAILURE() << "replaced a file that another program holds open";
    } catch (const Failure& e) {
        EXPECT_EQ(std::string(e.what()).rfind("can't replace " + path_text(file) + ": ", 0), 0u) << e.what();
    }
    CloseHandle(held);
    EXPECT_EQ(read_file(file), "the old store");
    EXPECT_TRUE(read_only(file));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary file left
}

// Windows will not delete a read-only file either: a wipe must all the same.
TEST_F(WindowsStorage, AReadOnlyStoreIsWipedToo) {
    const fs::path dir = use_awkward_appdata() / "Orvenda";
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    make_read_only(dir / "secure_notes.enc");
    make_read_only(dir / "app_meta.json");
    fs::create_directories(dir / "kept by hand");
    write_file(dir / "kept by hand" / "copy.enc", "x");
    make_read_only(dir / "kept by hand" / "copy.enc");
    ::testing::internal::CaptureStdout();
    const bool wiped = reset_all_data();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(wiped);
    EXPECT_TRUE(fs::is_empty(dir));
}
