/*
 * Reads a tar through libarchive in two passes over the same file or bytes. Each constructor fills
 * the shared state and then runs list(), which walks every header, throws at the first broken
 * rule, records the total size of the wanted members and opens the archive again. next() then
 * moves through that second pass, handing over one member per call and checking sizes again
 * against the recorded total. Both passes read headers through the same helper, so names are
 * normalised alike.
 */
#include "tar_archive.hpp"

#include "errors.hpp"
#include "log.hpp"
#include "utf8.hpp"
#include "zip_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

namespace orvenda {

// Needs at least 262 bytes, as the five letters sit at offset 257; a shorter start gives false.
// The byte after them isn't compared, so the POSIX and GNU forms both match.
bool looks_like_tar(std::string_view start) {
    constexpr std::size_t MAGIC_AT = 257;
    return start.size() >= MAGIC_AT + 5 && start.substr(MAGIC_AT, 5) == "ustar";
}

struct TarReader::State {
    struct ArchiveFree {
        void operator()(struct archive* a) const { archive_read_free(a); }
    };
    std::unique_ptr<struct archive, ArchiveFree> archive;
    // Stays open across both passes: open_pass() rewinds it, and freeing a libarchive reader
    // doesn't close a FILE it was given.
    OpenFile file;            // read from disk, or
    // A view, not a copy: the second pass reads these bytes again.
    std::string_view memory;  // from bytes
    ArchiveLimits limits;
    MemberFilter wanted = nullptr;
    // Counts wanted members only, to be held against the listing's total.
    std::uint64_t handed = 0;  // the bytes of the members taken so far

    [[nodiscard]] std::string error() const {
        // libarchive returns null when it has recorded no error text.
        const char* text = archive_error_string(archive.get());
        return text ? text : "unknown error";
    }

    // One entry's header: false at the end. Its name as UTF-8.
    bool header(archive_entry*& entry, std::string& name) {
        const int status = archive_read_next_header(archive.get(), &entry);
        if (status == ARCHIVE_EOF) return false;
        // Warnings pass, since the entry is still usable; only statuses below ARCHIVE_WARN, failed
        // or fatal, stop the reading.
        if (status < ARCHIVE_WARN) throw ValueError("the tar file is damaged (" + error() + ")");
        const char* utf8 = archive_entry_pathname_utf8(entry);
        // The raw name is the fallback when libarchive can't convert it to UTF-8; to_valid_utf8
        // then makes it valid text.
        const char* raw = utf8 ? utf8 : archive_entry_pathname(entry);
        name = to_valid_utf8(raw ? raw : "");
        while (name.starts_with("./")) name.erase(0, 2);
        return true;
    }
};

namespace {

bool is_folder(archive_entry* entry, std::string_view name) {
    // A trailing slash counts as a folder too, whatever type the header gives.
    return archive_entry_filetype(entry) == AE_IFDIR || (!name.empty() && name.back() == '/');
}

}  // namespace

void TarReader::open_pass() {
    State& s = *state_;
    // A libarchive reader only goes forward, so each pass needs a new one; reset() frees the one
    // before.
    s.archive.reset(archive_read_new());
    if (!s.archive) throw Failure("can't start reading the tar file");
    archive_read_support_format_tar(s.archive.get());
    // Names in the headers are UTF-8 (what every tool writes today), whatever the locale.
    archive_read_set_options(s.archive.get(), "tar:hdrcharset=UTF-8");
    int status = ARCHIVE_FATAL;
    if (s.file) {
        // The first pass leaves the file position further on; without the rewind the second would
        // start there.
        std::rewind(s.file.get());
        status = archive_read_open_FILE(s.archive.get(), s.file.get());
    } else {
        status = archive_read_open_memory(s.archive.get(), s.memory.data(), s.memory.size());
    }
    if (status != ARCHIVE_OK) throw ValueError("the tar file is damaged or not a tar file (" + s.error() + ")");
}

// The listing first, its members' bytes skipped; then the archive anew, for next().
void TarReader::list() {
    State& s = *state_;
    open_pass();
    std::size_t entries = 0;
    std::size_t total = 0;
    archive_entry* entry = nullptr;
    std::string name;
    while (s.header(entry, name)) {
        // The limit itself is allowed: with a limit of 3, the fourth entry throws. Folders and
        // links count too.
        if (++entries > s.limits.max_entries)
            throw ValueError("the tar file holds more than the " + std::to_string(s.limits.max_entries) +
                             " entries that can be imported at once");
        // Checked for every entry, before the filter, so a bad path refuses the archive even on a
        // member that wouldn't be read.
        if (leaves_archive(name)) throw ValueError("the tar file names a path outside the archive: " + name);
        if (!is_folder(entry, name) && archive_entry_filetype(entry) == AE_IFREG && s.wanted(name)) {
            const auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
            if (size > s.limits.max_member_bytes)
                throw ValueError(name + " in the tar file is larger than " + mib_text(s.limits.max_member_bytes));
            total += static_cast<std::size_t>(size);
            // Tested after each addition, and each size is already within the member limit, so the
            // sum stops soon after passing the total.
            if (total > s.limits.max_total_bytes)
                throw ValueError("the tar file holds more than " + mib_text(s.limits.max_total_bytes) + " of text");
        }
        if (archive_read_data_skip(s.archive.get()) < ARCHIVE_WARN)
            throw ValueError("the tar file is damaged (" + s.error() + ")");
    }
    taken_ = total;
    open_pass();
}

TarReader::TarReader(const std::filesystem::path& path, const ArchiveLimits& limits, MemberFilter wanted)
    : state_(std::make_unique<State>()) {
    state_->file = open_for_reading(path);
    state_->limits = limits;
    state_->wanted = wanted;
    std::error_code error;
    bytes_ = std::filesystem::file_size(path, error);
    // A size that can't be read isn't an error here; bytes() then reports 0.
    if (error) bytes_ = 0;
    // Comes last, as the listing uses the file, the limits and the filter set above.
    list();
}

TarReader::TarReader(std::string_view bytes, const ArchiveLimits& limits, MemberFilter wanted)
    : state_(std::make_unique<State>()), bytes_(bytes.size()) {
    state_->memory = bytes;
    state_->limits = limits;
    state_->wanted = wanted;
    list();
}

TarReader::~TarReader() = default;

bool TarReader::next(ArchiveMember& out) {
    State& s = *state_;
    archive_entry* entry = nullptr;
    std::string name;
    while (s.header(entry, name)) {
        // No skip call is needed: reading the next header passes over any data left unread.
        if (is_folder(entry, name)) continue;
        out = ArchiveMember{};
        out.name = std::move(name);
        out.size = archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
        out.packed = out.size;
        out.mtime = archive_entry_mtime_is_set(entry) ? static_cast<std::int64_t>(archive_entry_mtime(entry)) : 0;
        const bool regular = archive_entry_filetype(entry) == AE_IFREG;
        out.wanted = regular && s.wanted(out.name);
        if (!regular) out.left_out = "link";
        if (out.wanted) {
            // The listing was read from the file a pass before: one rewritten
            // since may name any size, and nothing is made room for beyond
            // what the listing allowed.
            if (out.size > s.limits.max_member_bytes || out.size > taken_ - std::min(s.handed, taken_))
                throw ValueError("the tar file changed while it was read: " + out.name);
            s.handed += out.size;
            out.bytes.assign(static_cast<std::size_t>(out.size), '\0');
            std::size_t got = 0;
            while (got < out.bytes.size()) {
                // One call may return fewer bytes than asked for, so reading goes on from `got`
                // until the buffer is full.
                const la_ssize_t n = archive_read_data(s.archive.get(), out.bytes.data() + got, out.bytes.size() - got);
                if (n < 0) {
                    // The part already read is a user's text, so it is wiped before the exception
                    // leaves.
                    wipe(out.bytes);
                    throw ValueError("the tar file is damaged: " + out.name + " can't be read (" + s.error() + ")");
                }
                // Zero means the data ended early; the comparison after the loop turns that into
                // an error.
                if (n == 0) break;
                got += static_cast<std::size_t>(n);
            }
            if (got != out.size) {
                wipe(out.bytes);
                throw ValueError("the tar file is damaged: " + out.name + " is cut short");
            }
        } else if (archive_read_data_skip(s.archive.get()) < ARCHIVE_WARN) {
            throw ValueError("the tar file is damaged (" + s.error() + ")");
        }
        return true;
    }
    return false;
}

}  // namespace orvenda
