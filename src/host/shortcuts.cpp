/*
 * Builds a PowerShell script that saves two shortcuts and runs it in a child process whose output
 * and exit code come back to the caller. On Windows write_shortcuts passes the text from
 * shortcut_script to run_process, where windows_command_line joins the arguments into one string;
 * target and icon go through powershell_literal on the way. Elsewhere run_process uses fork and
 * exec, and write_shortcuts just throws. Both versions of run_process must close the parent's
 * write end before reading, and read to the end before waiting, or parent and child can block each
 * other.
 */
#include "shortcuts.hpp"

#include "app_paths.hpp"
#include "errors.hpp"
#include "log.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orvenda {
namespace {

// UTF-8 of U+2018 LEFT, U+2019 RIGHT, U+201A LOW-9 and U+201B HIGH-REVERSED-9
// SINGLE QUOTATION MARK: all end a PowerShell single-quoted literal.
bool is_typographic_single_quote(std::string_view text, std::size_t at) {
    return at + 2 < text.size() && text[at] == '\xE2' && text[at + 1] == '\x80' &&
           (text[at + 2] == '\x98' || text[at + 2] == '\x99' || text[at + 2] == '\x9A' || text[at + 2] == '\x9B');
}

// folder_expr goes into the script as code, since callers pass a variable such as $desktop; name,
// target and icon go in as quoted literals. The lines rely on $shell being set earlier in the
// script.
void append_shortcut(std::string& script, std::string_view folder_expr, std::string_view target, std::string_view icon) {
    script += "$link = $shell.CreateShortcut((Join-Path " + std::string(folder_expr) + " " +
              powershell_literal(SHORTCUT_NAME) + "))\n";
    script += "$link.TargetPath = " + powershell_literal(target) + "\n";
    script += "$link.IconLocation = " + powershell_literal(icon) + "\n";
    script += "$link.Save()\n";
}

}  // namespace

std::string powershell_literal(std::string_view text) {
    std::string out = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            out += "''";
        } else if (is_typographic_single_quote(text, i)) {
            out.append(text.substr(i, 3));
            out.append(text.substr(i, 3));
            i += 2;
        } else {
            out += text[i];
        }
    }
    out += "'";
    return out;
}

std::string shortcut_script(std::string_view target, std::string_view icon) {
    // Makes cmdlet errors terminating, so a failed step ends the script with the nonzero exit
    // status that write_shortcuts looks for.
    std::string script = "$ErrorActionPreference = 'Stop'\n";
    script += "$shell = New-Object -ComObject WScript.Shell\n";
    script += "$desktop = [System.Environment]::GetFolderPath('Desktop')\n";
    append_shortcut(script, "$desktop", target, icon);
    script += "$group = Join-Path (Join-Path ([System.Environment]::GetFolderPath('StartMenu')) 'Programs') " +
              powershell_literal(START_MENU_GROUP) + "\n";
    // The folder must exist before Save writes into it; [void] drops the object CreateDirectory
    // returns, which would otherwise land in the captured output.
    script += "if (-not (Test-Path -LiteralPath $group)) { [void][System.IO.Directory]::CreateDirectory($group) }\n";
    append_shortcut(script, "$group", target, icon);
    return script;
}

std::string windows_command_line(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += ' ';
        // An empty argument must take the quoted branch and come out as "", or it would vanish
        // from the child's argument list.
        if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += arg;
            continue;
        }
        line += '"';
        std::size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes are literal unless they precede a quote.
            line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            // Two backslashes before a quote have become five: four stand for the two, the fifth
            // escapes the quote. The count restarts for the next run.
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, '\\');  // before the closing quote
        line += '"';
    }
    return line;
}

#ifdef _WIN32

namespace {

std::wstring widen(std::string_view text) {
    // MultiByteToWideChar returns 0 for a zero length, which the check below would take for bad
    // UTF-8.
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) throw Failure("a path is not valid UTF-8");
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string last_error_text() { return std::system_category().message(static_cast<int>(GetLastError())); }

// The system's own PowerShell, never one found in the current folder.
std::wstring program_path(const std::string& name) {
    if (name != "powershell") return widen(name);
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return L"powershell";
    return std::wstring(system, n) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) throw Failure("can't create a pipe: " + last_error_text());
    // Both ends were created inheritable, but the child needs just the write end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process{};
    const std::wstring application = program_path(args.at(0));
    // CreateProcessW may write into the command line, so it gets a mutable buffer.
    std::wstring command_line = widen(windows_command_line(args));
    const BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    // Fetched before CloseHandle, which can replace the last error.
    const std::string start_error = started ? std::string() : last_error_text();
    // ReadFile reports the end only once every write handle is closed, so the parent's copy has to
    // go before the loop.
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        throw Failure("can't start " + args[0] + ": " + start_error);
    }

    ProcessResult result;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) result.output.append(buffer, n);
    CloseHandle(read_end);
    // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
    // block in its write and never exit.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exit_code = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

std::string write_shortcuts() {
    const std::string target = path_text(executable_path());
    const std::string icon = path_text(get_base_dir() / "assets" / "icon.ico");
    const ProcessResult result =
        run_process({"powershell", "-ExecutionPolicy", "Bypass", "-Command", shortcut_script(target, icon)});
    if (result.exit_code != 0) throw Failure("PowerShell exited with status " + std::to_string(result.exit_code));
    return target;
}

#else

ProcessResult run_process(const std::vector<std::string>& args) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw Failure(std::string("can't create a pipe: ") + std::strerror(errno));
    // Reports a failed exec to the parent through a second pipe.
    int exec_error[2];
    if (::pipe2(exec_error, O_CLOEXEC) != 0) {
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        throw Failure(std::string("can't create a pipe: ") + std::strerror(errno));
    }
    std::vector<char*> argv;
    // argv borrows its pointers from args, which outlives the call, and is built before fork so
    // that the child has no vector to fill.
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::dup2(pipe_ends[1], STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        const int error = errno;
        (void)!::write(exec_error[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    ::close(exec_error[1]);
    if (child < 0) {
        ::close(pipe_ends[0]);
        ::close(exec_error[0]);
        throw Failure(std::string("can't start ") + args[0] + ": " + std::strerror(errno));
    }

    ProcessResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_ends[0]);
    int error = 0;
    // A successful exec closes the child's O_CLOEXEC end, so read returns 0; a failed one leaves a
    // whole int holding its errno.
    const bool exec_failed = ::read(exec_error[0], &error, sizeof error) == sizeof error;
    ::close(exec_error[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Thrown after waitpid, so the failed child doesn't stay behind as a zombie.
    if (exec_failed) throw Failure("can't start " + args[0] + ": " + std::strerror(error));
    // Death by a signal carries no exit code; signal 9 gives 137, the way shells report it.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string write_shortcuts() { throw Failure(NOT_WINDOWS_ERROR); }

#endif

}  // namespace orvenda
