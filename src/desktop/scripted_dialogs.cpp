// A stand-in for the file dialogs, for the end-to-end tests only: it is linked
// into orvenda-scripted-dialogs, a test build of the program that is never
// installed. It answers at once from the folder named by
// ORVENDA_SCRIPTED_DIALOGS: the Save dialog chooses the name offered in that
// folder; the Open dialog chooses the paths listed in its file "open.txt", one
// per line (no such file: cancelled); the folder dialog for an import the
// folder named in its file "open-folder.txt", and the one for backups the
// folder named in "folder.txt".
#include "file_dialogs.hpp"

#include <cstdlib>
#include <fstream>

namespace orvenda {
namespace {

std::optional<std::filesystem::path> script_folder() {
    const char* folder = std::getenv("ORVENDA_SCRIPTED_DIALOGS");
    if (!folder || !*folder) return std::nullopt;
    return std::filesystem::path(folder);
}

class ScriptedDialogs : public FileDialogs {
public:
    std::optional<std::filesystem::path> choose_save(wxWindow&, ExportKind, const std::string& file_name,
                                                     const std::string&) override {
        const auto folder = script_folder();
        if (!folder) return std::nullopt;
        return *folder / std::filesystem::u8path(file_name);
    }

    std::vector<std::filesystem::path> choose_open(wxWindow&, const std::string&) override {
        std::vector<std::filesystem::path> chosen;
        const auto folder = script_folder();
        if (!folder) return chosen;
        std::ifstream list(*folder / "open.txt");
        for (std::string line; std::getline(list, line);)
            if (!line.empty()) chosen.push_back(std::filesystem::u8path(line));
        return chosen;
    }

    std::optional<std::filesystem::path> choose_import_folder(wxWindow&, const std::string&) override {
        return named_in("open-folder.txt");
    }

    std::optional<std::filesystem::path> choose_folder(wxWindow&, const std::string&) override {
        return named_in("folder.txt");
    }

    [[nodiscard]] bool is_open() const override { return false; }
    void cancel() override {}

private:
    // The folder named on the first line of that file (none: cancelled).
    static std::optional<std::filesystem::path> named_in(const char* file) {
        const auto folder = script_folder();
        if (!folder) return std::nullopt;
        std::ifstream named(*folder / file);
        std::string line;
        if (!std::getline(named, line) || line.empty()) return std::nullopt;
        return std::filesystem::u8path(line);
    }
};

}  // namespace

std::unique_ptr<FileDialogs> make_file_dialogs() { return std::make_unique<ScriptedDialogs>(); }

}  // namespace orvenda
