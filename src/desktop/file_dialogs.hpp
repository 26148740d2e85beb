// The file dialogs the window shows for an export or an import: the system's
// own, modal to the window, in the program; a scripted stand-in in the build
// the end-to-end tests drive (orvenda-scripted-dialogs), which no user gets.
#pragma once

#include "file_exchange.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxWindow;

namespace orvenda {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // Where to save a file of `kind`, offering `file_name`; nullopt when cancelled.
    // `lang` ("ru" or "en") is the page's language, for the dialog's title.
    virtual std::optional<std::filesystem::path> choose_save(wxWindow& parent, ExportKind kind,
                                                             const std::string& file_name, const std::string& lang) = 0;

    // The files to import (the kinds import_reader reads); none when cancelled.
    virtual std::vector<std::filesystem::path> choose_open(wxWindow& parent, const std::string& lang) = 0;

    // A folder of notes to import (an Obsidian vault, a Markdown export); nullopt when cancelled.
    virtual std::optional<std::filesystem::path> choose_import_folder(wxWindow& parent, const std::string& lang) = 0;

    // A folder for a second copy of the backups; nullopt when cancelled.
    virtual std::optional<std::filesystem::path> choose_folder(wxWindow& parent, const std::string& lang) = 0;

    // Whether a dialog is open now, and closing it as if cancelled (the
    // window is closing).
    [[nodiscard]] virtual bool is_open() const = 0;
    virtual void cancel() = 0;
};

// The dialogs of this build (defined in native_dialogs.cpp or scripted_dialogs.cpp).
[[nodiscard]] std::unique_ptr<FileDialogs> make_file_dialogs();

}  // namespace orvenda
