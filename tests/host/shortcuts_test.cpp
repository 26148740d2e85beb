/*
 * Checks the PowerShell script that creates the shortcuts, the quoting of its literals and of the
 * Windows command line, and the process runner. The script is never run here: a small reader of
 * single-quoted literals takes it apart, so the values inside the quotes and the code around them
 * can be compared separately. The Api calls are checked on systems without shortcut support, and
 * run_process on POSIX with small shell scripts as the programs.
 */
#include "api.hpp"
#include "errors.hpp"
#include "shortcuts.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace orvenda;

namespace {

// The single quotes of PowerShell: ' and U+2018..U+201B, as UTF-8.
std::size_t quote_length(std::string_view text, std::size_t at) {
    // A position past the end counts as no quote, so the reader can look one quote ahead without
    // checking the length.
    if (at >= text.size()) return 0;
    if (text[at] == '\'') return 1;
    // U+2018 to U+201B are the bytes E2 80 98 to E2 80 9B. The last byte is compared as unsigned,
    // because 0x98 would be negative where char is signed.
    if (at + 2 < text.size() && text[at] == '\xE2' && text[at + 1] == '\x80' &&
        static_cast<unsigned char>(text[at + 2]) >= 0x98 && static_cast<unsigned char>(text[at + 2]) <= 0x9B)
        return 3;
    return 0;
}

struct Literal {
    // Positions in bytes, with end one past the closing quote, so the next stretch of code starts
    // at end.
    std::size_t begin, end;  // the literal's text in the script, quotes included
    std::string value;
};

// Reads the single-quoted literals of a script as PowerShell's tokenizer does:
// a literal opens at any single quote; inside, two quotes in a row stand for
// the second one, and a lone quote ends the literal.
std::vector<Literal> single_quoted_literals(std::string_view script) {
    std::vector<Literal> literals;
    for (std::size_t i = 0; i < script.size();) {
        const std::size_t open = quote_length(script, i);
        if (!open) {
            ++i;
            continue;
        }
        Literal literal{i, 0, ""};
        i += open;
        for (;;) {
            // A quote left open would turn the rest of the script into text, so it fails the test
            // instead of giving a partial list.
            if (i >= script.size()) throw std::runtime_error("unterminated literal");
            const std::size_t q = quote_length(script, i);
            if (!q) {
                literal.value += script[i++];
                continue;
            }
            // Decides between a pair and the end. In 'a''b' the quote after a has another behind
            // it, so one quote is added and reading goes on; the quote after b stands alone and
            // ends the literal, giving a'b.
            const std::size_t next = quote_length(script, i + q);
            if (!next) {
                i += q;
                break;
            }
            // The second quote is the one that counts: a curly quote followed by ' gives '.
            literal.value.append(script.substr(i + q, next));
            i += q + next;
        }
        literal.end = i;
        literals.push_back(std::move(literal));
    }
    return literals;
}

// The script with every literal replaced by a marker: the code around them.
std::string code_outside_literals(const std::string& script) {
    std::string out;
    std::size_t at = 0;
    for (const Literal& literal : single_quoted_literals(script)) {
        // Copies the code between the previous literal and this one; the stretch after the last
        // literal is added below the loop.
        out.append(script, at, literal.begin - at);
        out += "<literal>";
        at = literal.end;
    }
    out.append(script, at);
    return out;
}

}  // namespace

TEST(ShortcutScript, EveryPathComesBackExactlyAndChangesNoCode) {
    // Made from two plain paths. If a later path broke out of its quotes, part of it would show up
    // as code and differ from this.
    const std::string reference = code_outside_literals(shortcut_script("C:\\A\\app.exe", "C:\\A\\icon.ico"));
    const std::vector<std::string> paths = {
        "C:\\Program Files\\Orvenda\\Orvenda.exe",
        "C:\\Users\\O'Brien\\app.exe",
        "C:\\Users\\''\\app.exe",
        "C:\\x\\\xE2\x80\x98left\xE2\x80\x99right\\app.exe",
        "C:\\x\\\xE2\x80\x9Alow\xE2\x80\x9Bhigh\\app.exe",
        "C:\\x\\'\xE2\x80\x99'\xE2\x80\x98\\app.exe",
        "C:\\x\\$env:USERPROFILE $(Remove-Item C:\\) ${x}\\app.exe",
        "C:\\x\\`n`'`\"\\app.exe",
        "C:\\x\\a; Remove-Item -Recurse C:\\; 'b\\app.exe",
        "C:\\Пользователи\\Иван\\Заметки\\app.exe",
        "C:\\emoji \xF0\x9F\x98\x80\\app.exe",
        "C:\\x\\\"quoted\"\\app.exe",
        "C:\\x\\trailing'",
        "'",
        "",
    };
    for (const std::string& target : paths) {
        SCOPED_TRACE(target);
        // The icon path repeats the target's special characters but has its own ending, so a
        // mix-up of the two would be noticed.
        const std::string icon = target + "\\assets\\icon.ico";
        const std::string script = shortcut_script(target, icon);
        const std::vector<Literal> literals = single_quoted_literals(script);
        std::vector<std::string> values;
        for (const Literal& literal : literals) values.push_back(literal.value);
        // The target and the icon each appear twice, once for the desktop shortcut and once for
        // the one in the Start menu. Their quotes must be undone exactly, while the fixed literals
        // stay the same for each path.
        EXPECT_EQ(values, (std::vector<std::string>{"Stop", "Desktop", "Кордиса.lnk", target, icon, "StartMenu",
                                                    "Programs", "Вельтор", "Кордиса.lnk", target, icon}));
        EXPECT_EQ(code_outside_literals(script), reference);
    }
}

TEST(ShortcutScript, DoesTheFourStepsInOrder) {
    const std::string script = shortcut_script("T", "I");
    const std::vector<std::string> steps = {
        "New-Object -ComObject WScript.Shell",
        "GetFolderPath('Desktop')",
        "$shell.CreateShortcut((Join-Path $desktop 'Кордиса.lnk'))",
        "$link.TargetPath = 'T'",
        "$link.IconLocation = 'I'",
        "$link.Save()",
        "GetFolderPath('StartMenu')) 'Programs') 'Вельтор'",
        "if (-not (Test-Path -LiteralPath $group))",
        "$shell.CreateShortcut((Join-Path $group 'Кордиса.lnk'))",
        "$link.Save()",
    };
    std::size_t at = 0;
    for (const std::string& step : steps) {
        const std::size_t found = script.find(step, at);
        ASSERT_NE(found, std::string::npos) << step;
        // The search goes on behind the step just found, so the second "$link.Save()" has to be
        // another one, after the Start menu shortcut is created.
        at = found + step.size();
    }
}

// PowerShell accepts the curly single quotes as quotes too, so each is doubled with its own kind.
TEST(PowerShellLiteral, DoublesEveryKindOfSingleQuote) {
    EXPECT_EQ(powershell_literal("plain"), "'plain'");
    EXPECT_EQ(powershell_literal("O'Brien"), "'O''Brien'");
    EXPECT_EQ(powershell_literal("\xE2\x80\x99"), "'\xE2\x80\x99\xE2\x80\x99'");
    EXPECT_EQ(powershell_literal("\xE2\x80\x9C"), "'\xE2\x80\x9C'");  // a double quote is not a single quote
    EXPECT_EQ(powershell_literal("\xE2\x80"), "'\xE2\x80'");          // a cut-off sequence is copied as is
}

// Backslashes are special only in front of a double quote. A trailing one is doubled when the
// argument gets quotes, or it would escape the closing one, and is left alone in C:\no_space\. In
// a\"b c the backslash becomes two and the quote gets one of its own, which makes three. An empty
// argument needs "" to be passed at all.
TEST(WindowsCommandLine, QuotesSoTheChildGetsItsArgumentsBack) {
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"powershell", "-Command", "a b"}, R"(powershell -Command "a b")"},
        {{"x", ""}, R"(x "")"},
        {{"x", "say \"hi\""}, R"(x "say \"hi\"")"},
        {{"x", "C:\\dir with space\\"}, R"(x "C:\dir with space\\")"},
        {{"x", "C:\\no_space\\"}, R"(x C:\no_space\)"},
        {{"x", "a\\\"b c"}, R"(x "a\\\"b c")"},
        {{"x", "tab\there"}, "x \"tab\there\""},
        {{"x", "Кордиса 'quoted'"}, "x \"Кордиса 'quoted'\""},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_command_line(c.args), c.line);
}

TEST(Shortcuts, OtherSystemsGetTheErrorUnderBothNamesAndRunNothing) {
    // On Windows the calls below would create real shortcuts.
    if (SHORTCUTS_SUPPORTED) GTEST_SKIP() << "Windows";
    Api api;
    const std::string expected = R"({"success": false, "error": "Shortcuts creation is supported on Windows"})";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(api.create_shortcuts().to_json(), expected);
    EXPECT_EQ(api.createShortcuts().to_json(), expected);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // no log line
    // The lower function throws, while the two Api methods return the failure as a record for the
    // page.
    EXPECT_THROW((void)write_shortcuts(), Failure);
}

// POSIX stand-ins; Windows has its own in windows_process_test.cpp.
#ifndef _WIN32
class ProcessRunner : public ::testing::Test {
protected:
    void SetUp() override { dir_ = orvenda::test_support::make_temp_dir("orvenda-runner"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A stand-in program: a shell script with this body.
    std::string fake(const std::string& body) {
        // The file name is fixed, so each call replaces the program before it; one must have
        // finished before the next is made.
        const std::filesystem::path path = dir_ / "fake";
        orvenda::test_support::write_file(path, "#!/bin/sh\n" + body);
        // Without the execute bit the script could not be started, which is what the last test
        // relies on.
        chmod(path.c_str(), 0755);
        return path.string();
    }
    std::filesystem::path dir_;
};

TEST_F(ProcessRunner, CapturesOutputAndExitStatus) {
    const ProcessResult ok = run_process({fake("echo out; echo err >&2; exit 0")});
    EXPECT_EQ(ok.exit_code, 0);
    // Both streams end up in one text, in the order they were written.
    EXPECT_EQ(ok.output, "out\nerr\n");
    EXPECT_EQ(run_process({fake("exit 3")}).exit_code, 3);
    // A program ended by a signal has no exit status of its own and is reported as 128 plus the
    // signal number, here 137.
    EXPECT_EQ(run_process({fake("kill -9 $$")}).exit_code, 128 + 9);
}

TEST_F(ProcessRunner, PassesArgumentsWithoutAShell) {
    // Quotes, a backtick and $(...) would all be changed by a shell, so getting the text back
    // unaltered shows that none was in between. The brackets printed around each argument show
    // where it starts and ends.
    const std::string script = "$x = 'O''Brien'; `n; $(rm -rf /)";
    const ProcessResult result =
        run_process({fake("for a in \"$@\"; do printf '[%s]' \"$a\"; done"), "-ExecutionPolicy", "Bypass", "-Command", script});
    EXPECT_EQ(result.output, "[-ExecutionPolicy][Bypass][-Command][" + script + "]");
}

TEST_F(ProcessRunner, AProgramThatCannotStartIsAFailure) {
    // A program that never started throws, which sets it apart from one that ran and returned an
    // error status. The second file exists but gets no execute bit.
    EXPECT_THROW((void)run_process({(dir_ / "missing").string()}), Failure);
    orvenda::test_support::write_file(dir_ / "not-executable", "#!/bin/sh\n");
    EXPECT_THROW((void)run_process({(dir_ / "not-executable").string()}), Failure);
}
#endif
