// The system's Save, Open and folder dialogs, through wxFileDialog and wxDirDialog (only what
// wxWidgets 3.2 and 3.3 both offer).
#include "file_dialogs.hpp"
#include "log.hpp"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/stdpaths.h>

namespace orvenda {
namespace {

// Turns a path from a wx dialog into a standard one without losing characters: wide text on
// Windows, where paths are wide, and the file system's own bytes elsewhere.
std::filesystem::path to_path(const wxString& text) {
#ifdef _WIN32
    return std::filesystem::path(text.ToStdWstring());
#else
    // The named buffer keeps the bytes alive until the string has copied them.
    const wxScopedCharBuffer bytes = text.fn_str();
    return std::filesystem::path(std::string(bytes.data(), bytes.length()));
#endif
}

// Each pattern in both cases: GTK's filters tell them apart.
wxString patterns(std::initializer_list<const char*> extensions) {
    // For {"md", "markdown"} this gives "*.md;*.MD;*.markdown;*.MARKDOWN". A mixed-case ending
    // such as ".Md" gets no pattern of its own.
    wxString out;
    for (const char* ext : extensions) {
        if (!out.empty()) out += ";";
        out += wxString("*.") + ext + ";*." + wxString(ext).Upper();
    }
    return out;
}

// Each dialog is a local object run through show(), which blocks its caller in a modal loop while
// events still arrive. That is how is_open() and cancel() can be called while a choose method is
// waiting.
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
        // wx reads a filter as "label|patterns", so Json in English becomes "JSON
        // backup|*.json;*.JSON".
        const wxString filter = wxString::FromUTF8(label) + "|" + pattern;
        const wxString title = wxString::FromUTF8(en ? "Export" : "Экспорт");
        wxString folder = wxStandardPaths::Get().GetDocumentsDir();
        wxString offered = wxString::FromUTF8(file_name);
        // The object outlives one dialog, so a cancel() from before must not make a plain "no"
        // below end this save.
        cancelled_ = false;
        // Each turn shows one Save dialog. The loop ends with a path, or with nullopt on a cancel;
        // only a refused replacement goes round again.
        for (;;) {
            wxFileDialog dialog(&parent, title, folder, offered, filter, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
            if (show(dialog) != wxID_OK) return std::nullopt;
            // The overwrite prompt covers the name as typed, but the target may be another path
            // once the extension is settled, hence the separate question.
            const ExportTarget target = export_target(to_path(dialog.GetPath()), kind);
            if (!target.ask_to_replace || replace_confirmed(parent, title, target.path, en)) return target.path;
            // A refusal and a cancel() both come back as false from replace_confirmed(). Without
            // this check a closing window would get a new Save dialog.
            if (cancelled_) return std::nullopt;
            // Not that file: the dialog again, in the same folder, offering the whole name.
            folder = dialog.GetDirectory();
            offered = dialog.GetFilename() + wxString::FromUTF8(std::string(export_extension(kind)));
        }
    }

    std::vector<std::filesystem::path> choose_open(wxWindow& parent, const std::string& lang) override {
        const bool en = lang == "en";
        // The label leaves out some endings the patterns accept: .markdown, .textpack and
        // .textbundle.
        const wxString filter =
            wxString::FromUTF8(en ? "Notes (.txt, .md, .json, .zip, .enex, .jex, .bear2bk)"
                                  : "Заметки (.txt, .md, .json, .zip, .enex, .jex, .bear2bk)") +
            "|" + patterns({"txt", "md", "markdown", "json", "zip", "enex", "jex", "bear2bk", "textpack", "textbundle"});
        wxFileDialog dialog(&parent, wxString::FromUTF8(en ? "Import notes" : "Импорт заметок"),
                            wxStandardPaths::Get().GetDocumentsDir(), wxString(), filter,
                            wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
        std::vector<std::filesystem::path> chosen;
        if (show(dialog) != wxID_OK) return chosen;
        // With wxFD_MULTIPLE the choice has to be read through GetPaths(); GetPath() is for a
        // single file.
        wxArrayString paths;
        dialog.GetPaths(paths);
        for (const wxString& path : paths) chosen.push_back(to_path(path));
        return chosen;
    }

    std::optional<std::filesystem::path> choose_import_folder(wxWindow& parent, const std::string& lang) override {
        const bool en = lang == "en";
        wxDirDialog dialog(&parent, wxString::FromUTF8(en ? "Import a folder of notes" : "Импорт папки с заметками"),
                           wxStandardPaths::Get().GetDocumentsDir(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (show(dialog) != wxID_OK) return std::nullopt;
        return to_path(dialog.GetPath());
    }

    std::optional<std::filesystem::path> choose_folder(wxWindow& parent, const std::string& lang) override {
        const bool en = lang == "en";
        wxDirDialog dialog(&parent, wxString::FromUTF8(en ? "A second folder for backups" : "Вторая папка для резервных копий"),
                           wxStandardPaths::Get().GetDocumentsDir(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (show(dialog) != wxID_OK) return std::nullopt;
        return to_path(dialog.GetPath());
    }

    // Also true while the replace question is showing, since it goes through show() as well.
    [[nodiscard]] bool is_open() const override { return open_ != nullptr; }

    // The flag is set even when no dialog is open. EndModal() makes the waiting ShowModal() return
    // wxID_CANCEL, so the choose method leaves by its usual cancel path; it is valid only on a
    // dialog that is modal.
    void cancel() override {
        cancelled_ = true;
        if (open_ && open_->IsModal()) open_->EndModal(wxID_CANCEL);
    }

private:
    // The pointer is cleared before the caller's local dialog is destroyed, so cancel() can't
    // reach a dead one. It holds one dialog at a time: a nested call would clear the outer one's
    // entry.
    int show(wxDialog& dialog) {
        open_ = &dialog;
        const int answer = dialog.ShowModal();
        open_ = nullptr;
        return answer;
    }

    // Whether to write over the file that the name typed came to with its
    // extension, which the Save dialog did not ask about. The generic dialog
    // runs the toolkit's own modal loop, so that cancel() closes it too.
    bool replace_confirmed(wxWindow& parent, const wxString& title, const std::filesystem::path& path, bool en) {
        const std::string name = path_text(path.filename());
        const std::string question = en ? "A file named \u201C" + name + "\u201D already exists. Do you want to replace it?"
                                        : "Файл \u00AB" + name + "\u00BB уже существует. Заменить его?";
        // "No" is the default button, so pressing Enter by habit keeps the existing file.
        wxGenericMessageDialog ask(&parent, wxString::FromUTF8(question), title, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
        ask.SetExtendedMessage(wxString::FromUTF8(en ? "Replacing it will overwrite its contents."
                                                     : "Его содержимое будет перезаписано."));
        ask.SetYesNoLabels(wxString::FromUTF8(en ? "Replace" : "Заменить"), wxString::FromUTF8(en ? "Cancel" : "Отмена"));
        // Any other answer, including the wxID_CANCEL that cancel() causes, leaves the file alone.
        return show(ask) == wxID_YES;
    }

    wxDialog* open_ = nullptr;  // the dialog showing now, which cancel() closes
    bool cancelled_ = false;    // the window is closing: no dialog again
};

}  // namespace

std::unique_ptr<FileDialogs> make_file_dialogs() { return std::make_unique<NativeDialogs>(); }

}  // namespace orvenda
