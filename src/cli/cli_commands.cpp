#include "cli_commands.hpp"

#include "atomic_file.hpp"
#include "document.hpp"
#include "note_files.hpp"
#include "secret.hpp"
#include "errors.hpp"
#include "log.hpp"
#include "storage.hpp"
#include "storage_lock.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace orvenda {
namespace {

constexpr const char* USAGE = R"(Usage: orvenda-cli COMMAND [OPTIONS]

The command-line companion of Orvenda: back up and script your sealed notes.
It works on the same store as the app, in the same storage folder.

Commands:
  info                  Show the storage folder, its files and their sizes, and
                        whether a PIN was chosen. Needs no PIN.
  export [--pretty]     Write the notes document as JSON to standard output
                        (--pretty: indented by two blanks).
  export --markdown FILE.zip
                        Write every note outside Trash as a Markdown file,
                        named after its title, into the zip archive FILE.zip
                        (owner-only, replaced whole): the same archive the
                        app's "All notes as Markdown" writes.
  import [--replace] FILE
                        Seal the JSON object in FILE as the notes store, as the
                        app's save does, under the PIN given. Refuses when a store
                        exists, unless --replace is given, and refuses a FILE that
                        is not a JSON object, and refuses while the app is
                        running on the same folder. A refusal changes nothing.
  check                 Open the store and say whether it opens.
  --help                Show this help.

The PIN is never an argument. It is the first line of standard input (line
ending stripped; an empty line is the empty PIN, which the app uses while no
PIN is chosen). On a terminal it is typed at a prompt without echo. A PIN
piped or redirected in is read as UTF-8 (a leading byte order mark is
skipped); other text is refused. In PowerShell, set
$OutputEncoding = [Text.UTF8Encoding]::new() before piping a non-ASCII PIN.

Exit status: 0 on success; 1 when the store can't be opened or written, with
the reason on standard error (such as "Invalid PIN or corrupted data" or
"Missing security metadata"); 2 on a usage error.

Examples:
  orvenda-cli info
  printf '%s\n' "$PIN" | orvenda-cli export --pretty > notes-backup.json
  printf '%s\n' "$PIN" | orvenda-cli export --markdown notes.zip
  printf '%s\n' "$PIN" | orvenda-cli import --replace notes-backup.json
)";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string require_pin(const PinReader& read_pin) {
    std::optional<std::string> pin = read_pin();
    if (!pin) throw UsageError("expected the PIN as the first line of standard input");
    return std::move(*pin);
}

// Export and check only read: they create, move and set aside nothing, so
// they work beside the running app and never get in the way of its saves.
Document open_store(const PinReader& read_pin) {
    const std::filesystem::path dir = get_storage_dir();
    if (!std::filesystem::exists(dir / STORE_FILE_NAME) && !std::filesystem::exists(dir / PENDING_STORE_FILE_NAME))
        throw Failure("no notes store in " + path_text(dir));
    const std::string pin = require_pin(read_pin);
    return open_encrypted_store(pin);
}

void describe_file(std::ostream& out, const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    out << path_text(path.filename()) << ": ";
    if (error) out << "missing\n";
    else out << size << " bytes\n";
}

int info(std::ostream& out) {
    const std::filesystem::path dir = get_storage_dir();
    out << "Storage folder: " << path_text(dir) << "\n";
    describe_file(out, dir / STORE_FILE_NAME);
    describe_file(out, dir / META_FILE_NAME);
    out << "has_pin: " << get_meta().has_pin << "\n";
    return EXIT_OK;
}

int export_notes(bool pretty, const PinReader& read_pin, std::ostream& out) {
    const Document document = open_store(read_pin);
    if (pretty) out << pretty_document(document);
    else out << document.text;
    out << "\n";
    out.flush();
    if (!out) throw Failure("can't write to standard output");
    return EXIT_OK;
}

int export_markdown(const std::string& file, const PinReader& read_pin, std::ostream& out) {
    const Document document = open_store(read_pin);
    std::vector<ZipMember> files = markdown_files(document);
    std::string zip = make_zip(files);
    for (ZipMember& member : files) wipe(member.bytes);
    write_file_atomically(std::filesystem::u8path(file), zip);
    wipe(zip);
    out << "Exported " << files.size() << " notes as Markdown into " << file << "\n";
    return EXIT_OK;
}

std::string read_whole_file(const std::string& name) {
    std::ifstream file(std::filesystem::u8path(name), std::ios::binary);
    if (!file) throw Failure("can't open " + name);
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) throw Failure("can't read " + name);
    return std::move(text).str();
}

int import_notes(const std::string& file, bool replace, const PinReader& read_pin, std::ostream& out) {
    // Held until the import is written, so the app can't start in between.
    const StorageLock lock(storage_dir_path());
    if (lock.state() == StorageLock::State::HeldElsewhere)
        throw Failure("Orvenda (Кордиса) is running on this storage folder: close it first, or its closing save "
                      "would write over the import");
    if (storage_exists() && !replace)
        throw Failure("a notes store already exists in " + path_text(get_storage_dir()) +
                      "; give --replace to overwrite it");
    Document document = parse_document(read_whole_file(file));
    if (!document.is_object) throw ValueError(file + " does not hold a JSON object");
    const std::string pin = require_pin(read_pin);
    write_encrypted_store(pin, document);
    out << "Imported " << document.notes_count << " notes into " << path_text(get_storage_file()) << "\n";
    return EXIT_OK;
}

int check(const PinReader& read_pin, std::ostream& out) {
    const Document document = open_store(read_pin);
    out << "The store opens: " << document.notes_count << " notes.\n";
    return EXIT_OK;
}

int dispatch(const std::vector<std::string>& args, const PinReader& read_pin, std::ostream& out) {
    if (args.empty()) throw UsageError("no command given");
    const std::string& command = args[0];
    std::vector<std::string> options;
    std::vector<std::string> operands;
    for (std::size_t i = 1; i < args.size(); ++i)
        (args[i].rfind("--", 0) == 0 ? options : operands).push_back(args[i]);

    auto allow = [&](std::initializer_list<const char*> allowed, std::size_t operand_count) {
        for (const std::string& option : options) {
            bool known = false;
            for (const char* name : allowed) known |= option == name;
            if (!known) throw UsageError(std::string("unknown option for ").append(command).append(": ").append(option));
        }
        if (operands.size() != operand_count)
            throw UsageError(command + " takes " + std::to_string(operand_count) + " argument(s)");
    };
    auto has = [&](const char* option) {
        for (const std::string& given : options)
            if (given == option) return true;
        return false;
    };

    if (command == "info") {
        allow({}, 0);
        return info(out);
    }
    if (command == "export" && has("--markdown")) {
        allow({"--markdown"}, 1);
        return export_markdown(operands[0], read_pin, out);
    }
    if (command == "export") {
        allow({"--pretty"}, 0);
        return export_notes(has("--pretty"), read_pin, out);
    }
    if (command == "import") {
        allow({"--replace"}, 1);
        return import_notes(operands[0], has("--replace"), read_pin, out);
    }
    if (command == "check") {
        allow({}, 0);
        return check(read_pin, out);
    }
    throw UsageError("unknown command: " + command);
}

}  // namespace

std::optional<std::string> read_pin_line(std::istream& in) {
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int run_cli(const std::vector<std::string>& args, const PinReader& read_pin, std::ostream& out, std::ostream& err) {
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            out << USAGE;
            return EXIT_OK;
        }
    try {
        return dispatch(args, read_pin, out);
    } catch (const UsageError& e) {
        err << "orvenda-cli: " << e.what() << "\nTry 'orvenda-cli --help'.\n";
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return EXIT_STORE_ERROR;
    }
}

}  // namespace orvenda
