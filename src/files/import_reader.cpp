/*
 * Turns chosen paths or dropped bytes into texts and Evernote notes, handed on in parts. The
 * constructors tell by extension and first bytes how each item is read and queue one Source for
 * it; next() then steps through the queue until a part has enough text or skipped names, or has
 * taken its time. While planning, text_ adds up what plain texts, folders and archives take, so
 * that they share one limit. Callers that want everything at once loop over the same reader and
 * join its parts, and the result writes itself as JSON members and wipes its texts at its end.
 */
#include "import_reader.hpp"

#include "errors.hpp"
#include "folder_reader.hpp"
#include "json_text.hpp"
#include "log.hpp"
#include "tar_archive.hpp"
#include "unicode_text.hpp"
#include "utf8.hpp"
#include "zip_archive.hpp"

#include <algorithm>
#include <limits>

namespace orvenda {
namespace {

constexpr std::size_t ENEX_PIECE = 64u << 10;
constexpr std::size_t FIRST_PART_TEXT = 64u << 10;
constexpr std::size_t HEAD_BYTES = 4096;  // what tells a zip, a tar or an Evernote export by its bytes

// An archive without members opens with other bytes; the constructors then go by its extension.
bool is_zip(std::string_view bytes) { return bytes.starts_with(std::string_view("PK\x03\x04", 4)); }

// The first bytes of a file, to tell what it holds.
std::string head_of(const std::filesystem::path& path) {
    OpenFile file = open_for_reading(path);
    std::string head(HEAD_BYTES, '\0');
    // Cut to what was read, so a file under 4 KB gets no run of zero bytes at its end for the
    // checks to look at.
    head.resize(std::fread(head.data(), 1, head.size(), file.get()));
    return head;
}

// What one step hands over, and what it has cost so far.
struct Part {
    ImportedFiles out;
    // Bytes of text and ENML gathered in this part; ImportReader::next closes the part once they
    // reach its limit.
    std::size_t text_bytes = 0;
};

// A text file's bytes (picked, dropped, or a member): an Evernote export is
// read as one, text is checked and handed over.
void take_text(Part& part, std::string name, WipingString bytes, std::int64_t modified) {
    // Either the name or the content makes it an export. The bytes are in memory already, so they
    // are parsed in one go, and the file is handed over even when reading stopped early: the error
    // travels inside the EnexRead.
    if (lower_extension(name) == ".enex" || looks_like_enex(std::string_view(bytes).substr(0, HEAD_BYTES))) {
        auto read = std::make_unique<EnexRead>(read_enex(bytes));
        for (const EnexNote& note : read->notes) part.text_bytes += note.content.size();
        part.out.files.push_back({std::move(name), {}, modified, std::move(read)});
        return;
    }
    // The byte order mark goes before the test for emptiness, so a file of just those three bytes
    // is skipped as empty.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    if (bytes.empty()) {
        part.out.skipped.push_back({std::move(name), "empty"});
        return;
    }
    // Another encoding is named as skipped, not guessed at: in Latin-1, é is the single byte E9,
    // and with a plain letter after it that is not valid UTF-8.
    if (!is_valid_utf8(bytes)) {
        part.out.skipped.push_back({std::move(name), "not-utf8"});
        return;
    }
    part.text_bytes += bytes.size();
    part.out.files.push_back({std::move(name), std::move(bytes), modified, nullptr});
}

}  // namespace

// One file or folder chosen (or one file dropped), read a unit at a time.
class ImportReader::Source {
public:
    virtual ~Source() = default;
    // Reads one unit into `part`; false once the source is at its end.
    virtual bool step(Part& part) = 0;
    [[nodiscard]] virtual std::uint64_t read() const = 0;
    // Both fields are set by plan() once the source exists, so a constructor of a derived class
    // can't use them.
    std::string name;
    std::uint64_t bytes = 0;
};

namespace {

using Source = ImportReader::Source;

// A file left out whole, named with the reason.
class LeftOut : public Source {
public:
    explicit LeftOut(std::string why) : reason_(std::move(why)) {}
    bool step(Part& part) override {
        // The one step reports the reason, and its false makes next() list the name under `ended`
        // as well.
        part.out.skipped.push_back({name, reason_});
        return false;
    }
    // Counts as read from the start, since there is nothing to wait for. This shows only for a
    // dropped file: a chosen one is planned with 0 bytes.
    [[nodiscard]] std::uint64_t read() const override { return bytes; }

private:
    std::string reason_;
};

// A text file, read whole in one unit.
class TextFile : public Source {
public:
    TextFile(std::filesystem::path path, std::int64_t modified) : path_(std::move(path)), modified_(modified) {}
    // modified_ stays 0, which append_members takes as no time known and leaves out.
    explicit TextFile(WipingString given) : given_(std::move(given)), from_memory_(true) {}
    bool step(Part& part) override {
        WipingString bytes = from_memory_ ? std::move(given_) : read_whole();
        take_text(part, name, std::move(bytes), modified_);
        done_ = true;
        return false;
    }
    [[nodiscard]] std::uint64_t read() const override { return done_ ? bytes : 0; }

private:
    [[nodiscard]] WipingString read_whole() const {
        OpenFile file = open_for_reading(path_);
        // One byte more than it had: a file that has grown since it was chosen is caught.
        WipingString text(std::string(static_cast<std::size_t>(bytes) + 1, '\0'));
        text.resize(std::fread(text.data(), 1, text.size(), file.get()));
        if (std::ferror(file.get())) throw Failure("can't read " + name);
        // `bytes` is the size at planning. For 100 bytes the buffer holds 101: a read of 101 is
        // refused, while a file that has shrunk to 80 is taken as it is now.
        if (text.size() > bytes) throw ValueError(name + " changed while it was read");
        return text;
    }
    std::filesystem::path path_;
    WipingString given_;
    bool from_memory_ = false;
    std::int64_t modified_ = 0;
    bool done_ = false;
};

// An Evernote export, streamed 64 KB at a time: the notes that closed in a
// step are handed over in that step's part of the file.
class EnexStream : public Source {
public:
    EnexStream(const std::filesystem::path& path, std::int64_t modified) : file_(open_for_reading(path)), modified_(modified) {}
    explicit EnexStream(WipingString given) : given_(std::move(given)) {}
    bool step(Part& part) override {
        std::string_view piece;
        bool last = false;
        if (file_) {
            buffer_.resize(ENEX_PIECE);
            buffer_.resize(std::fread(buffer_.data(), 1, buffer_.size(), file_.get()));
            if (std::ferror(file_.get())) throw Failure("can't read " + name);
            // A short read marks the end. A file of exactly 128 KB gives two full pieces and then
            // an empty one, and it is this third that tells the parser to finish.
            last = buffer_.size() < ENEX_PIECE;
            piece = buffer_;
        } else {
            piece = std::string_view(given_).substr(at_, ENEX_PIECE);
            at_ += piece.size();
            // In memory the end is known ahead: of 128 KB, the second piece is already the last.
            last = at_ >= given_.size();
        }
        parser_.feed(piece, last);
        const bool more = !last && !parser_.stopped();
        // Made even when no note closed in this step, so that an export without notes still has an
        // entry to carry its byte count and error.
        EnexRead& read = this_part(part);
        for (EnexNote& note : parser_.take_notes()) {
            part.text_bytes += note.content.size();
            read.notes.push_back(std::move(note));
        }
        read.bytes = parser_.bytes();
        if (!more) {
            // Set on the last step only; earlier parts of the same export leave it empty.
            read.error = parser_.error();
            wipe(buffer_);
        }
        return more;
    }
    [[nodiscard]] std::uint64_t read() const override { return parser_.bytes(); }

private:
    // This file's part in the step's output, made on its first unit there.
    EnexRead& this_part(Part& part) {
        // Steps within one part share an entry, found by its name at the end of the list. The next
        // part starts with an empty list, so the export gets a fresh entry there, which add_part
        // joins to the first by the same name.
        if (part.out.files.empty() || !part.out.files.back().enex || part.out.files.back().name != name)
            part.out.files.push_back({name, {}, modified_, std::make_unique<EnexRead>()});
        return *part.out.files.back().enex;
    }
    // Empty when the export came as bytes; step() goes by this to choose between the file and
    // given_.
    OpenFile file_;
    std::string buffer_;
    WipingString given_;
    std::size_t at_ = 0;
    std::int64_t modified_ = 0;
    EnexParser parser_;
};

// An archive or a folder: one member a unit. Dropped archives keep their
// bytes here, for the reader that reads them.
class Members : public Source {
public:
    explicit Members(WipingString given = {}) : given_(std::move(given)) {}
    // Apart from the constructor because a dropped archive's bytes must first rest in given_
    // before a reader can be made over them. It has to be called before the first step(), which
    // uses members_ unchecked.
    void open(std::unique_ptr<MemberSource> members) { members_ = std::move(members); }
    [[nodiscard]] std::string_view given() const { return given_; }
    bool step(Part& part) override {
        ArchiveMember member;
        if (!members_->next(member)) {
            finished_ = true;
            return false;
        }
        // Packed sizes, because for an archive `bytes` is the size of its file and not of what it
        // unpacks to.
        read_ += member.packed;
        std::string whole = name + "/" + member.name;
        if (member.wanted) {
            // Members carry seconds and imported files milliseconds: 90 becomes 90000. Zero or
            // less means no time and goes on as 0.
            take_text(part, std::move(whole), std::move(member.bytes), member.mtime > 0 ? member.mtime * 1000 : 0);
        } else {
            // No reason from the reader means that the filter alone turned the member down. Only
            // then is its size told; -1 keeps it out of the JSON.
            const std::string reason = member.left_out.empty() ? "not-supported" : member.left_out;
            part.out.skipped.push_back({std::move(whole), reason,
                                        member.left_out.empty() ? static_cast<std::int64_t>(member.size) : -1});
        }
        return true;
    }
    // Packed sizes need not add up to the archive's own size. The minimum keeps progress from
    // passing the total, and the jump to `bytes` at the end lets it get there.
    [[nodiscard]] std::uint64_t read() const override { return finished_ ? bytes : std::min(read_, bytes); }

private:
    WipingString given_;  // first: the reader of them goes before them
    std::unique_ptr<MemberSource> members_;
    std::uint64_t read_ = 0;
    bool finished_ = false;
};

ArchiveLimits limits_left(std::uint64_t text_so_far) {
    ArchiveLimits limits;
    limits.max_entries = MAX_IMPORT_ENTRIES;
    limits.max_member_bytes = MAX_IMPORT_FILE_BYTES;
    // Clamped before the subtraction, which is unsigned: text past the total leaves 0, not a huge
    // number. The limits on entries and on one file start afresh for each archive or folder.
    limits.max_total_bytes = MAX_IMPORT_TOTAL_BYTES - std::min<std::uint64_t>(text_so_far, MAX_IMPORT_TOTAL_BYTES);
    return limits;
}

// A reader's refusal, naming what was chosen.
template <class Make>
std::unique_ptr<MemberSource> named_refusal(const std::string& name, Make make) {
    try {
        // The reader has to be built inside the try, as its constructor is what refuses. Anything
        // but a ValueError passes through unchanged.
        return make();
    } catch (const ValueError& e) {
        throw ValueError(name + ": " + e.what());
    }
}

}  // namespace

std::string lower_extension(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // Searched after the folders are cut off, so "v1.2/readme" has no extension. A dot that opens
    // the name is none either: ".md" gives "", while "a.tar.GZ" gives ".gz". Only ASCII letters
    // change, so the result is as long as the ending it came from, and export_file_name cuts by
    // that length.
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(base.substr(dot));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    return ext;
}

bool is_imported_text(std::string_view name) {
    const std::string ext = lower_extension(name);
    return ext == ".md" || ext == ".txt" || ext == ".markdown" || ext == ".json" || ext == ".enex";
}

bool is_imported_archive(std::string_view name) {
    const std::string ext = lower_extension(name);
    return ext == ".zip" || ext == ".bear2bk" || ext == ".textpack" || ext == ".textbundle" || ext == ".jex";
}

// Sources are read in the order they are planned, and `size` is their share of the total that
// progress is measured against.
void ImportReader::plan(std::string name, std::uint64_t size, std::unique_ptr<Source> source) {
    source->name = std::move(name);
    source->bytes = size;
    bytes_ += size;
    sources_.push_back(std::move(source));
}

// Folders are walked and archive readers made here, not in next(), so a choice whose folders and
// plain texts pass the total is refused before a first part is handed over.
ImportReader::ImportReader(const std::vector<std::filesystem::path>& chosen) {
    for (const std::filesystem::path& path : chosen) {
        std::string name = path_text(path.filename());
        if (name.empty()) name = path_text(path);  // a drive's or the file system's root
        std::error_code error;
        // Asked before the extension: a folder named "Trip.textbundle" is walked like any other,
        // while a file of that name is opened as an archive. A chosen link is followed here,
        // unlike links found inside a folder.
        if (std::filesystem::is_directory(path, error)) {
            std::unique_ptr<MemberSource> members = named_refusal(name, [&] {
                return std::make_unique<FolderReader>(path, limits_left(text_), is_imported_text);
            });
            text_ += members->taken();
            // Asked now, as the reader is moved away two lines on.
            const std::uint64_t size = members->bytes();
            auto folder = std::make_unique<Members>();
            folder->open(std::move(members));
            plan(name, size, std::move(folder));
            continue;
        }
        const std::string ext = lower_extension(name);
        if (!is_imported_archive(name) && !is_imported_text(name)) {
            plan(name, 0, std::make_unique<LeftOut>("not-supported"));
            continue;
        }
        const auto size = std::filesystem::file_size(path, error);
        if (error) throw Failure("can't read " + name + ": " + error.message());
        if (size == 0) {
            plan(name, 0, std::make_unique<LeftOut>("empty"));
            continue;
        }
        const std::int64_t modified = written_ms(path);
        // Evernote's exports run to gigabytes: read as a stream, never whole.
        if (ext == ".enex") {
            plan(name, size, std::make_unique<EnexStream>(path, modified));
            continue;
        }
        const std::string head = head_of(path);
        std::unique_ptr<MemberSource> members;
        // Content goes before the name: a ".txt" that opens like a zip is read as one, and a
        // ".zip" that looks like a tar goes to TarReader. When the bytes tell neither, ".jex" is
        // taken for a tar and the other archive extensions for a zip.
        if (is_zip(head) || (ext != ".jex" && is_imported_archive(name) && !looks_like_tar(head))) {
            members = named_refusal(name, [&] { return std::make_unique<ZipReader>(path, limits_left(text_), is_imported_text); });
        } else if (looks_like_tar(head) || ext == ".jex") {
            members = named_refusal(name, [&] { return std::make_unique<TarReader>(path, limits_left(text_), is_imported_text); });
        } else if (ext != ".json" && looks_like_enex(head)) {
            // Reached by a ".md", ".markdown" or ".txt" whose bytes are an export. It is streamed,
            // so as with ".enex" the size limits for text don't apply.
            plan(name, size, std::make_unique<EnexStream>(path, modified));
            continue;
        } else {
            if (size > MAX_IMPORT_FILE_BYTES) throw ValueError(name + " is larger than " + mib_text(MAX_IMPORT_FILE_BYTES));
            // text_ already holds what earlier folders and archives took, so the limit below is
            // for the whole choice.
            text_ += size;
            if (text_ > MAX_IMPORT_TOTAL_BYTES)
                throw ValueError("the files chosen hold more than " + mib_text(MAX_IMPORT_TOTAL_BYTES) + " of text together");
            plan(name, size, std::make_unique<TextFile>(path, modified));
            continue;
        }
        text_ += members->taken();
        auto archive = std::make_unique<Members>();
        archive->open(std::move(members));
        plan(name, size, std::move(archive));
    }
}

ImportReader::ImportReader(std::vector<GivenFile> given) {
    for (GivenFile& file : given) {
        const std::string ext = lower_extension(file.name);
        const std::uint64_t size = file.bytes.size();
        if (!is_imported_archive(file.name) && !is_imported_text(file.name)) {
            // No source will read these bytes, so they need not wait for the whole list to go.
            // Their size was taken above and still counts towards progress.
            wipe(file.bytes);
            plan(std::move(file.name), size, std::make_unique<LeftOut>("not-supported"));
            continue;
        }
        // Holds for exports too, unlike with paths: dropped bytes are in memory whole.
        if (size > MAX_IMPORT_FILE_BYTES) throw ValueError(file.name + " is larger than " + mib_text(MAX_IMPORT_FILE_BYTES));
        if (file.bytes.empty()) {
            plan(std::move(file.name), 0, std::make_unique<LeftOut>("empty"));
            continue;
        }
        const std::string_view head = std::string_view(file.bytes).substr(0, HEAD_BYTES);
        if (ext == ".enex" || (ext != ".json" && looks_like_enex(head))) {
            plan(std::move(file.name), size, std::make_unique<EnexStream>(std::move(file.bytes)));
            continue;
        }
        // Settled while `head` still views file.bytes, which are moved into a source below. A
        // ".jex" counts as a tar unless it opens like a zip.
        const bool tar = looks_like_tar(head) || (ext == ".jex" && !is_zip(head));
        if (!tar && !is_imported_archive(file.name) && !is_zip(head)) {
            text_ += size;
            if (text_ > MAX_IMPORT_TOTAL_BYTES)
                throw ValueError("the files chosen hold more than " + mib_text(MAX_IMPORT_TOTAL_BYTES) + " of text together");
            plan(std::move(file.name), size, std::make_unique<TextFile>(std::move(file.bytes)));
            continue;
        }
        auto archive = std::make_unique<Members>(std::move(file.bytes));
        // Taken after the move, from where the bytes now rest. The Members object stays in place
        // on the heap while the pointer to it is passed on, so the reader's view holds.
        const std::string_view bytes = archive->given();
        std::unique_ptr<MemberSource> members =
            tar ? named_refusal(file.name, [&] { return std::make_unique<TarReader>(bytes, limits_left(text_), is_imported_text); })
                : named_refusal(file.name, [&] { return std::make_unique<ZipReader>(bytes, limits_left(text_), is_imported_text); });
        text_ += members->taken();
        archive->open(std::move(members));
        plan(std::move(file.name), size, std::move(archive));
    }
}

// Defined here because destroying the sources needs the full Source class.
ImportReader::~ImportReader() = default;

std::uint64_t ImportReader::read() const {
    std::uint64_t read = 0;
    for (const auto& source : sources_) read += source->read();
    return read;
}

ImportedFiles ImportReader::next(const ImportStep& step) {
    const auto started = std::chrono::steady_clock::now();
    // The first parts are smaller (64 KB of text, then twice as much each
    // time): the page starts on them while the larger ones are read.
    const std::size_t text_bytes = std::min(step.text_bytes, FIRST_PART_TEXT << std::min<std::size_t>(parts_++, 20));
    Part part;
    // The limits are checked after a unit, not before, so each call gets on by at least one,
    // whatever the step allows. A part can therefore go over: with 64 KB allowed, a text file of
    // 300 KB still comes whole.
    while (at_ < sources_.size()) {
        Source& source = *sources_[at_];
        if (!source.step(part)) {
            // Named in the part that holds the source's last unit, so whoever reads the parts
            // knows that nothing more of it follows.
            part.out.ended.push_back(source.name);
            ++at_;
        }
        // An archive full of pictures adds names but no text, so the text limit alone would not
        // end its part.
        if (part.text_bytes >= text_bytes || part.out.skipped.size() >= step.names ||
            std::chrono::steady_clock::now() - started >= step.time)
            break;
    }
    return std::move(part.out);
}

namespace {

// A part added to the import read so far; an Evernote export's parts make one file.
void add_part(ImportedFiles& all, ImportedFiles part) {
    for (ImportedFile& file : part.files) {
        if (file.enex && !all.files.empty() && all.files.back().enex && all.files.back().name == file.name) {
            EnexRead& into = *all.files.back().enex;
            for (EnexNote& note : file.enex->notes) into.notes.push_back(std::move(note));
            // Replaced, not added: each part carries the count so far, 64 KB and then 128 KB, and
            // the last one has the final error.
            into.bytes = file.enex->bytes;
            into.error = file.enex->error;
            continue;
        }
        all.files.push_back(std::move(file));
    }
    for (SkippedFile& skipped : part.skipped) all.skipped.push_back(std::move(skipped));
    for (std::string& ended : part.ended) all.ended.push_back(std::move(ended));
}

ImportedFiles read_all(ImportReader& reader) {
    // Lifts the caller's limits, but next() still holds its first parts to 64 KB, 128 KB and so
    // on, so even a small import may come in several parts.
    constexpr ImportStep WHOLE{std::numeric_limits<std::size_t>::max(), std::chrono::hours(24),
                               std::numeric_limits<std::size_t>::max()};
    ImportedFiles all;
    while (!reader.done()) add_part(all, reader.next(WHOLE));
    return all;
}

}  // namespace

ImportedFiles read_import_files(const std::vector<std::filesystem::path>& paths) {
    ImportReader reader(paths);
    return read_all(reader);
}

ImportedFiles read_given_files(std::vector<GivenFile> given) {
    ImportReader reader(std::move(given));
    return read_all(reader);
}

ImportedFiles::~ImportedFiles() {
    for (ImportedFile& file : files) {
        wipe(file.text);
        // Null for a plain text, and for a file whose export add_part has moved on.
        if (file.enex)
            for (EnexNote& note : file.enex->notes) wipe(note.content);
    }
}

namespace {

// A JSON array of `list`, each item written by `each`.
template <typename List, typename Each>
void append_list(std::string& out, const List& list, Each each) {
    out += "[";
    bool first = true;
    for (const auto& item : list) {
        if (!first) out += ", ";
        first = false;
        each(item);
    }
    out += "]";
}

void append_strings(std::string& out, const std::vector<std::string>& list, bool shown) {
    // `shown` is set for names, which lose their invisible characters; an export's tags go out as
    // they were read.
    append_list(out, list, [&](const std::string& text) { append_json_string(out, shown ? without_invisible(text) : text); });
}

void append_enex(std::string& out, const EnexRead& read) {
    out += "{\"notes\": ";
    append_list(out, read.notes, [&](const EnexNote& note) {
        out += "{\"title\": ";
        append_json_string(out, note.title);
        out += ", \"created\": ";
        append_json_string(out, note.created);
        out += ", \"updated\": ";
        append_json_string(out, note.updated);
        out += ", \"tags\": ";
        append_strings(out, note.tags, false);
        out += ", \"content\": ";
        append_json_string(out, note.content);
        out += ", \"resources\": ";
        append_list(out, note.resources, [&](const EnexResource& res) {
            out += "{\"mime\": ";
            append_json_string(out, res.mime);
            out += ", \"name\": ";
            append_json_string(out, res.file_name);
            out += ", \"hash\": ";
            append_json_string(out, res.hash);
            out += ", \"size\": " + std::to_string(res.size) + "}";
        });
        out += ", \"tasks\": ";
        append_list(out, note.tasks, [&](const EnexTask& task) {
            out += "{\"title\": ";
            append_json_string(out, task.title);
            out += ", \"status\": ";
            append_json_string(out, task.status);
            out += ", \"group\": ";
            append_json_string(out, task.group);
            out += "}";
        });
        out += "}";
    });
    out += ", \"bytes\": " + std::to_string(read.bytes);
    // Written only when reading stopped early, so a missing "error" means that the export was read
    // to its end.
    if (!read.error.empty()) {
        out += ", \"error\": ";
        append_json_string(out, read.error);
    }
    out += "}";
}

}  // namespace

// Writes the members without braces around them, and with no comma before or after, so the caller
// can set others beside them.
void ImportedFiles::append_members(std::string& out) const {
    out += "\"files\": ";
    append_list(out, files, [&](const ImportedFile& file) {
        out += "{\"name\": ";
        append_json_string(out, without_invisible(file.name));
        // A file has either "enex" or "text", and that key tells an export from a plain text.
        if (file.enex) {
            out += ", \"enex\": ";
            append_enex(out, *file.enex);
        } else {
            out += ", \"text\": ";
            append_json_string(out, file.text);
        }
        if (file.modified != 0) out += ", \"modified\": " + std::to_string(file.modified);
        out += "}";
    });
    out += ", \"skipped\": ";
    append_list(out, skipped, [&](const SkippedFile& file) {
        out += "{\"name\": ";
        append_json_string(out, without_invisible(file.name));
        out += ", \"reason\": ";
        append_json_string(out, file.reason);
        if (file.size >= 0) out += ", \"size\": " + std::to_string(file.size);
        out += "}";
    });
    out += ", \"ended\": ";
    append_strings(out, ended, true);
}

// The texts exactly as escaped, a name at most six times its bytes (every
// byte escaped or repaired), and the members' own punctuation.
std::size_t ImportedFiles::json_size() const {
    // The three keys with their brackets and commas take 39 of these.
    std::size_t size = 64;
    for (const ImportedFile& file : files) {
        size += 6 * file.name.size() + json_string_size(file.text) + 64;
        if (!file.enex) continue;
        for (const EnexNote& note : file.enex->notes) {
            size += json_string_size(note.content) + 6 * (note.title.size() + note.created.size() + note.updated.size()) + 160;
            // The 4 is for two quotes, a comma and a space: "work" is allowed 28 characters and
            // takes 8.
            for (const std::string& tag : note.tags) size += 6 * tag.size() + 4;
            for (const EnexResource& r : note.resources) size += 6 * (r.mime.size() + r.file_name.size() + r.hash.size()) + 80;
            for (const EnexTask& t : note.tasks) size += 6 * (t.title.size() + t.status.size() + t.group.size()) + 60;
        }
        size += 6 * file.enex->error.size() + 64;
    }
    for (const SkippedFile& file : skipped) size += 6 * (file.name.size() + file.reason.size()) + 64;
    for (const std::string& name : ended) size += 6 * name.size() + 4;
    return size;
}

}  // namespace orvenda
