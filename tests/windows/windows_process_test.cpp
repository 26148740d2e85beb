// Windows only: the child process runner and our command-line quoting against
// the real CommandLineToArgvW, the program's own path, and the shortcut writer,
// all through a stand-in child (tests/windows/stand_in_child.cpp).
#include "api.hpp"
#include "app_paths.hpp"
#include "codec.hpp"
#include "errors.hpp"
#include "log.hpp"
#include "shortcuts.hpp"
#include "storage_lock.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <sstream>

using namespace orvenda;
using orvenda::test_support::make_temp_dir;
using orvenda::test_support::read_file;
using orvenda::test_support::set_env;
using orvenda::test_support::utf8_path;
using orvenda::test_support::utf8_text;
namespace fs = std::filesystem;

namespace {

// Arguments that CommandLineToArgvW's rules make hard to pass on.
const std::vector<std::string> HARD_ARGUMENTS = {
    "plain",
    "",
    "two words",
    "  leading and trailing  ",
    "tab\there",
    "line\nbreak",
    "say \"hi\"",
    "\"",
    "\"\"",
    "C:\\dir with space\\",
    "C:\\no_space\\",
    "\\\\server\\share\\",
    "a\\\"b c",
    "a\\\\\"b",
    "ends with backslash\\\\",
    "Кордиса 'quoted' «ёлка»",
    "emoji \xF0\x9F\x98\x80",
    "%PATH% ^& | < > !x!",
    "$x = 'O''Brien'; `n; $(rm -rf /)",
};

// What the child said about itself, decoded from hex; exe stays empty when the output has no such
// line.
struct Report {
    std::string exe;
    std::vector<std::string> args;
};

// Picks lines by their four-character prefix and ignores the rest, such as the closing "done".
// "arg 6869" gives "hi", and a bare "arg " gives an empty argument, so empty arguments still
// count.
Report parse_report(const std::string& output) {
    Report report;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("exe ", 0) == 0) report.exe = hex_decode(line.substr(4));
        if (line.rfind("arg ", 0) == 0) report.args.push_back(hex_decode(line.substr(4)));
    }
    return report;
}

// The path type serves only as a converter here: on Windows its native text is UTF-16.
std::wstring to_utf16(const std::string& text) { return utf8_path(text).wstring(); }

// The child program must lie in the same folder as the test program.
fs::path stand_in() { return executable_path().parent_path() / "stand_in_child.exe"; }

// Wine's ntdll exports this function and the one in Windows does not.
bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

class WindowsProcess : public ::testing::Test {
protected:
    void SetUp() override { dir_ = make_temp_dir("orvenda-process"); }
    // Children inherit this process's environment, so a variable left set would steer the child of
    // the next test too.
    void TearDown() override {
        for (const char* name :
             {"ORVENDA_STAND_IN_RECORD", "ORVENDA_STAND_IN_FILL", "ORVENDA_STAND_IN_EXIT", "ORVENDA_STAND_IN_LOCK"})
            set_env(name, std::nullopt);
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

}  // namespace

// Each argument stands between two plain ones, so a quoting mistake that splits it or swallows its
// neighbour changes the list as well.
TEST(WindowsCommandLine, CommandLineToArgvWGivesBackEveryArgument) {
    for (const std::string& arg : HARD_ARGUMENTS) {
        SCOPED_TRACE(arg);
        const std::wstring line = to_utf16(windows_command_line({"C:\\x\\program.exe", arg, "next"}));
        int count = 0;
        wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(parsed, nullptr);
        std::vector<std::string> args;
        for (int i = 0; i < count; ++i) args.push_back(utf8_text(parsed[i]));
        // The array and its strings are one block, freed at once; the loop above has already
        // copied the texts out.
        LocalFree(parsed);
        EXPECT_EQ(args, (std::vector<std::string>{"C:\\x\\program.exe", arg, "next"}));
    }
}

// The same arguments, now all on one command line and through a real process. The child leaves out
// its own name, so its list compares directly with HARD_ARGUMENTS.
TEST_F(WindowsProcess, TheChildReceivesEveryArgumentExactly) {
    std::vector<std::string> args = {utf8_text(stand_in())};
    args.insert(args.end(), HARD_ARGUMENTS.begin(), HARD_ARGUMENTS.end());
    const ProcessResult result = run_process(args);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(parse_report(result.output).args, HARD_ARGUMENTS);
}

TEST_F(WindowsProcess, CapturesBothStreamsAndTheExitStatus) {
    const ProcessResult ok = run_process({utf8_text(stand_in())});
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.output.substr(ok.output.size() - 6), "done\r\n");  // standard error, after the report

    set_env("ORVENDA_STAND_IN_EXIT", "3");
    EXPECT_EQ(run_process({utf8_text(stand_in())}).exit_code, 3);
    // Windows exit statuses are unsigned 32-bit numbers and the result is expected as signed:
    // 3221225477 - 4294967296 = -1073741819.
    set_env("ORVENDA_STAND_IN_EXIT", "-1073741819");  // how a crashed child ends
    EXPECT_EQ(run_process({utf8_text(stand_in())}).exit_code, -1073741819);
}

TEST_F(WindowsProcess, OutputLargerThanThePipeDoesNotHang) {
    // Far more than a pipe buffers: the child blocks in its write until the parent reads, so
    // waiting for its exit before reading would never end.
    set_env("ORVENDA_STAND_IN_FILL", "3000000");
    const ProcessResult result = run_process({utf8_text(stand_in())});
    EXPECT_EQ(result.exit_code, 0);
    // The first byte that is not filler must be the start of the report. This is an ASSERT because
    // substr below throws if the output is shorter.
    ASSERT_EQ(result.output.find_first_not_of('x'), 3000000u);
    EXPECT_EQ(parse_report(result.output.substr(3000000)).exe, utf8_text(fs::weakly_canonical(stand_in())));
}

// The lock of a storage folder is the system's lock on a file inside it: a
// process of any session or environment that opens the folder sees it.
TEST_F(WindowsProcess, AnotherProcessSeesTheStorageFoldersLock) {
    // The test creates neither level of this path, so taking the lock must also work for a folder
    // that is not there yet.
    const fs::path folder = dir_ / utf8_path("Пользователь O'Brien") / "Orvenda";
    set_env("ORVENDA_STAND_IN_LOCK", utf8_text(folder));
    // The child puts the state of the lock on its first line. Each call is a new process, whose
    // own lock ends with it.
    auto child_says = [] {
        const ProcessResult result = run_process({utf8_text(stand_in())});
        return result.output.substr(0, result.output.find('\n'));
    };
    {
        // The inner block sets the lock's lifetime: it is held while the first child runs and
        // released at the brace, before the second one tries.
        const StorageLock app(folder);
        ASSERT_EQ(app.state(), StorageLock::State::Held);
        EXPECT_EQ(child_says(), "lock held elsewhere");
    }
    EXPECT_EQ(child_says(), "lock held");
}

// Failing to start must throw, not come back as an exit status: once for no file, once for a file
// that is no program, once for a name that can't be converted.
TEST_F(WindowsProcess, AProgramThatCannotStartIsAFailure) {
    EXPECT_THROW((void)run_process({utf8_text(dir_ / "missing.exe")}), Failure);
    orvenda::test_support::write_file(dir_ / "not-a-program.exe", "MZ but nothing more");
    EXPECT_THROW((void)run_process({utf8_text(dir_ / "not-a-program.exe")}), Failure);
    EXPECT_THROW((void)run_process({"C:\\bad\xFF.exe"}), Failure);  // not UTF-8
}

// The program's own path, from a deep folder with Cyrillic letters, a space and
// an apostrophe in its name. (Not beyond MAX_PATH: CreateProcessW can't start
// a program there.)
TEST_F(WindowsProcess, TheProgramFindsItsOwnPathInADeepNonAsciiFolder) {
    // Each pass adds a separator and 15 characters and the loop stops at 220 or more, so a shorter
    // start ends at 235 at most. With "\stand in.exe", 13 more, that is 248, still under MAX_PATH
    // (260).
    fs::path folder = dir_;
    while (folder.native().size() < MAX_PATH - 40) folder /= utf8_path("Заметки O'Brien");
    fs::create_directories(folder);
    const fs::path copy = folder / "stand in.exe";
    fs::copy_file(stand_in(), copy);
    const ProcessResult result = run_process({utf8_text(copy), "x"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(parse_report(result.output).exe, utf8_text(fs::weakly_canonical(copy)));
}

// The shortcut writer runs the system's own PowerShell. In a Wine prefix (and
// only there: this replaces a file in the system folder) the stand-in takes
// its place and records what it was given.
class ShortcutWriter : public WindowsProcess {
protected:
    void SetUp() override {
        // The skip returns from SetUp before anything is touched, but TearDown still runs, hence
        // the same check there.
        if (!under_wine()) GTEST_SKIP() << "replaces powershell.exe in the system folder: Wine prefixes only";
        WindowsProcess::SetUp();
        wchar_t system[MAX_PATH];
        const UINT n = GetSystemDirectoryW(system, MAX_PATH);
        powershell_ = fs::path(std::wstring(system, n)) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
        saved_ = dir_ / "powershell.saved";
        fs::create_directories(powershell_.parent_path());
        // The original must be moved away first, as copy_file fails when its target exists.
        if (fs::exists(powershell_)) fs::rename(powershell_, saved_);
        fs::copy_file(stand_in(), powershell_);
        set_env("ORVENDA_STAND_IN_RECORD", utf8_text(dir_ / "record.txt"));
    }
    void TearDown() override {
        if (!under_wine()) return;
        fs::remove(powershell_);
        if (fs::exists(saved_)) fs::rename(saved_, powershell_);
        WindowsProcess::TearDown();
    }

    // Returns the JSON record and what the call printed. The call must finish before the capture
    // is read, since reading ends it.
    std::pair<std::string, std::string> create_shortcuts() {
        ::testing::internal::CaptureStdout();
        const std::string record = api_.createShortcuts().to_json();
        return {record, ::testing::internal::GetCapturedStdout()};
    }

    fs::path powershell_;
    fs::path saved_;
    Api api_;
};

TEST_F(ShortcutWriter, RunsTheScriptThroughPowerShellAndReports) {
    const std::string target = path_text(executable_path());
    auto [record, lines] = create_shortcuts();
    EXPECT_EQ(record, R"({"success": true})");
    EXPECT_EQ(lines, "[Host API] Updated shortcuts targeting: " + target + "\n");
    // The child's output goes to the code that started it, so the test reads the report from the
    // file instead.
    const Report report = parse_report(read_file(dir_ / "record.txt"));
    EXPECT_EQ(report.exe, path_text(powershell_));
    // Built by the program's own function: this checks that the script arrives whole as one
    // argument, not what it says.
    const std::string script = shortcut_script(target, path_text(get_base_dir() / "assets" / "icon.ico"));
    EXPECT_EQ(report.args, (std::vector<std::string>{"-ExecutionPolicy", "Bypass", "-Command", script}));
}

TEST_F(ShortcutWriter, FailuresComeBackInTheRecord) {
    set_env("ORVENDA_STAND_IN_EXIT", "1");
    auto [failed, failed_lines] = create_shortcuts();
    EXPECT_EQ(failed, R"({"success": false, "error": "PowerShell exited with status 1"})");
    EXPECT_EQ(failed_lines, "[Host API] Error creating shortcuts: PowerShell exited with status 1\n");

    // With the program gone, the start itself fails. TearDown still restores the saved original.
    fs::remove(powershell_);
    auto [missing, missing_lines] = create_shortcuts();
    // Only the beginning is compared, which leaves the reason after the colon open.
    EXPECT_EQ(missing.rfind(R"({"success": false, "error": "can't start powershell: )", 0), 0u) << missing;
    EXPECT_EQ(missing_lines.rfind("[Host API] Error creating shortcuts: can't start powershell: ", 0), 0u);
}
