// A throwaway home folder for tests: the store lives in $HOME/.config/Orvenda
// (on Windows in %APPDATA%\Orvenda), so pointing HOME (APPDATA) here keeps
// every test away from real notes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace orvenda::test_support {

inline std::filesystem::path make_temp_dir(const char* prefix) {
#ifdef _WIN32
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(random()));
        if (std::filesystem::create_directory(dir)) return dir;
    }
    throw std::runtime_error("can't make a temporary folder");
#else
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
#endif
}

// A path from UTF-8 text, and back: the same on every platform (a narrow
// string means the ANSI code page to Windows' std::filesystem).
inline std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// An environment variable as UTF-8; nullopt when it is not set.
inline std::optional<std::string> get_env(const char* name) {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(utf8_path(name).c_str());
    if (!value) return std::nullopt;
    return utf8_text(value);
#else
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return value;
#endif
}

// Sets the variable to UTF-8 text, or removes it for nullopt.
inline void set_env(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable.
    _wputenv_s(utf8_path(name).c_str(), value ? utf8_path(*value).c_str() : L"");
#else
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
#endif
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class TempHome : public ::testing::Test {
protected:
#ifdef _WIN32
    // APPDATA is the home's .config folder, so the paths below hold on both systems.
    static constexpr const char* HOME_VARIABLE = "APPDATA";
    std::string home_value() const { return utf8_text(home_ / ".config"); }
#else
    static constexpr const char* HOME_VARIABLE = "HOME";
    std::string home_value() const { return home_.string(); }
#endif

    void SetUp() override {
        saved_home_ = get_env(HOME_VARIABLE).value_or("");
        home_ = make_temp_dir("orvenda-test");
        set_env(HOME_VARIABLE, home_value());
    }
    void TearDown() override {
        set_env(HOME_VARIABLE, saved_home_);
        std::filesystem::remove_all(home_);
    }

    std::filesystem::path storage_dir() const { return home_ / ".config" / "Orvenda"; }
    std::filesystem::path store_file() const { return storage_dir() / "secure_notes.enc"; }
    std::filesystem::path meta_file() const { return storage_dir() / "app_meta.json"; }

    std::filesystem::path home_;
    std::string saved_home_;
};

}  // namespace orvenda::test_support
