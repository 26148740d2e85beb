// A throwaway home folder for tests: the store lives in $HOME/.config/Orvenda,
// so pointing HOME here keeps every test away from real notes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvenda::test_support {

// Gives each test its own HOME: SetUp keeps the old value, makes a fresh folder and points the
// variable at it, and TearDown puts the old value back before deleting the folder. The path
// helpers only join names onto that folder and create nothing, so a test that writes there itself
// needs the directory made first.
inline std::filesystem::path make_temp_dir(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp fills in the six X's in place and creates the folder, so the string must be writable
    // and holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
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
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
        home_ = make_temp_dir("orvenda-test");
        setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", saved_home_.c_str(), 1);
        std::filesystem::remove_all(home_);
    }

    std::filesystem::path storage_dir() const { return home_ / ".config" / "Orvenda"; }
    std::filesystem::path store_file() const { return storage_dir() / "secure_notes.enc"; }
    std::filesystem::path meta_file() const { return storage_dir() / "app_meta.json"; }

    std::filesystem::path home_;
    std::string saved_home_;
};

}  // namespace orvenda::test_support
