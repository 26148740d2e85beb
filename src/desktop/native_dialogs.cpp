// The system's Save and Open dialogs, through wxFileDialog (only what
// wxWidgets 3.2 and 3.3 both offer).
#include "file_dialogs.hpp"

#include <wx/filedlg.h>
#include <wx/stdpaths.h>

namespace orvenda {
namespace {

std::filesystem::path to_path(const wxString& text) {
#ifdef _WIN32
    return std::filesystem::path(text.ToStdWstring());
#else
    const wxScopedCharBuffer bytes = text.fn_str();
    return std::filesystem::path(std::string(bytes.data(), bytes.length()));
#endif
}

// Each pattern in both cases: GTK's filters tell them apart.
wxString patterns(std::initializer_list<const char*> extensions) {
    wxString out;
    for (const char* ext : extensions) {
        if (!out.empty()) out += ";";
        out += wxString("*.") + ext + ";*." + wxString(ext).Upper();
    }
    return out;
}

class NativeDialogs : public FileDialogs {
public:
    std::optional<std::filesystem::path> choose_save(wxWindow& parent, ExportKind kind, const std::string& file_name,
                                                     const std::string& lang) override {
        const bool en = lang == "en";
        std::string label;
        wxString pattern;
        switch (kind) {
            case ExportKind::MarkdownZip: label = en ? "Zip archive" : "Архив zip"; pattern = patterns({"zip"}); break;
            case ExportKind::Json: label = en ? "JSON backup" : "Резервная копия JSON"; pattern = patterns({"json"}); break;
            case ExportKind::Markdown: label = "Markdown"; pattern = patterns({"md"}); break;
            case ExportKind::Text: label = en ? "Plain text" : "Обычный текст"; pattern = patterns({"txt"}); break;
        }
        const wxString filter = wxString::FromUTF8(label) + "|" + pattern;
        wxFileDialog dialog(&parent, wxString::FromUTF8(en ? "Export" : "Экспорт"),
                            wxStandardPaths::Get().GetDocumentsDir(), wxString::FromUTF8(file_name), filter,
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        open_ = &dialog;
        const int answer = dialog.ShowModal();
        open_ = nullptr;
        if (answer != wxID_OK) return std::nullopt;
        return export_target(to_path(dialog.GetPath()), kind).path;
    }

    std::vector<std::filesystem::path> choose_open(wxWindow& parent, const std::string& lang) override {
        const bool en = lang == "en";
        const wxString filter = wxString::FromUTF8(en ? "Notes (.txt, .md, .json, .zip)" : "Заметки (.txt, .md, .json, .zip)") +
                                "|" + patterns({"txt", "md", "markdown", "json", "zip"});
        wxFileDialog dialog(&parent, wxString::FromUTF8(en ? "Import notes" : "Импорт заметок"),
                            wxStandardPaths::Get().GetDocumentsDir(), wxString(), filter,
                            wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
        open_ = &dialog;
        const int answer = dialog.ShowModal();
        open_ = nullptr;
        std::vector<std::filesystem::path> chosen;
        if (answer != wxID_OK) return chosen;
        wxArrayString paths;
        dialog.GetPaths(paths);
        for (const wxString& path : paths) chosen.push_back(to_path(path));
        return chosen;
    }

    [[nodiscard]] bool is_open() const override { return open_ != nullptr; }

    void cancel() override {
        if (open_ && open_->IsModal()) open_->EndModal(wxID_CANCEL);
    }

private:
    wxFileDialog* open_ = nullptr;
};

}  // namespace

std::unique_ptr<FileDialogs> make_file_dialogs() { return std::make_unique<NativeDialogs>(); }

}  // namespace orvenda
