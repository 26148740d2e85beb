// A stand-in child process for the Windows process tests: reports how it was
// started. On standard output, one line each, in hex so that no byte is lost:
//   exe <its own path, as executable_path() finds it>
//   arg <each argument after its name, as CommandLineToArgvW splits its command line>
// then "done" on standard error (a text stream: it ends in CR LF). Environment variables steer it:
//   ORVENDA_STAND_IN_RECORD  also write the report to this file
//   ORVENDA_STAND_IN_FILL    write this many more bytes to standard output first
//   ORVENDA_STAND_IN_EXIT    exit with this status (0 otherwise)
//   ORVENDA_STAND_IN_LOCK    try the lock of this storage folder first, and
//                            report "lock held", "lock held elsewhere" or
//                            "lock unavailable" as the first line
// Installed as powershell.exe in a Wine prefix, it shows what the shortcut
// writer runs.
#include "app_paths.hpp"
#include "codec.hpp"
#include "log.hpp"
#include "storage_lock.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

std::string to_utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::optional<std::wstring> variable(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD n = GetEnvironmentVariableW(name, value, 32768);
    if (n == 0 || n >= 32768) return std::nullopt;
    return std::wstring(value, n);
}

std::string hex(const std::string& text) {
    return orvenda::hex_encode(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    std::string report;
    if (const auto folder = variable(L"ORVENDA_STAND_IN_LOCK")) {
        const orvenda::StorageLock lock{std::filesystem::path(*folder)};
        using State = orvenda::StorageLock::State;
        report += lock.state() == State::Held            ? "lock held\n"
                  : lock.state() == State::HeldElsewhere ? "lock held elsewhere\n"
                                                         : "lock unavailable\n";
    }
    report += "exe " + hex(orvenda::path_text(orvenda::executable_path())) + "\n";
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) report += "arg " + hex(to_utf8(args[i])) + "\n";
    LocalFree(args);

    if (const auto file = variable(L"ORVENDA_STAND_IN_RECORD"))
        std::ofstream(std::filesystem::path(*file), std::ios::binary) << report;
    if (const auto fill = variable(L"ORVENDA_STAND_IN_FILL")) {
        const std::string bytes(std::stoul(*fill), 'x');
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
    std::fputs("done\n", stderr);
    const auto status = variable(L"ORVENDA_STAND_IN_EXIT");
    return status ? std::stoi(*status) : 0;
}
