/*
 * Packs a list of files into a zip held in memory and reads zips back one member at a time through
 * libzip. Packing writes into a buffer source that outlives the archive, so that the finished
 * bytes can be read out after the close. Reading begins in a ZipReader constructor, which opens
 * the archive and holds its whole listing against the limits; next() then moves a cursor through
 * the entries, skips folders and unpacks what the filter wants. State carries the limits, the
 * filter and the cursor between those two steps, and unpack_zip drives a reader to its end. The
 * libzip handles sit in unique_ptrs and are released by hand where libzip takes them over.
 */
#include "zip_archive.hpp"

#include "errors.hpp"
#include "log.hpp"
#include "secret.hpp"

#include <zip.h>

#include <ctime>
#include <memory>

namespace orvenda {
namespace {

// In bytes: a member of 63 is stored as it is, one of 64 is deflated.
constexpr std::size_t SMALLEST_DEFLATED = 64;
// A regular file that only its owner may read and write, as unzip on a Unix
// system makes it (the upper half of the entry's external attributes), like
// the exported file itself.
constexpr zip_uint32_t OWNER_ONLY_FILE = 0100600u << 16;
// Applied once the attributes are shifted down by 16: a link's mode 0120777 gives 0120000, a plain
// file's 0100600 gives 0100000.
constexpr zip_uint32_t UNIX_FILE_TYPE = 0170000u;  // of a Unix mode, the kind of file
constexpr zip_uint32_t UNIX_LINK = 0120000u;

// libzip's error record, released however the function is left.
struct ZipError {
    zip_error_t error;
    ZipError() { zip_error_init(&error); }
    ~ZipError() { zip_error_fini(&error); }
    // A copy would point at the same message text and free it a second time.
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
    // Copied into a string, because libzip's text belongs to the record and goes with it.
    [[nodiscard]] std::string text() { return zip_error_strerror(&error); }
};

// Drops one reference; the source itself goes with the last one.
struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

// Discarding writes nothing, so an archive given up by an exception leaves no output. A zip_close
// that succeeds frees the handle itself, and the owner must then let go of it without discarding.
struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct FileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The bytes a buffer source holds after an archive was written into it.
std::string source_bytes(zip_source_t* source) {
    if (zip_source_open(source) < 0) throw Failure("can't read the packed archive");
    std::string out;
    // The size is the position at the end; the read then needs the position back at the start.
    if (zip_source_seek(source, 0, SEEK_END) == 0) {
        const zip_int64_t size = zip_source_tell(source);
        if (size > 0 && zip_source_seek(source, 0, SEEK_SET) == 0) {
            out.resize(static_cast<std::size_t>(size));
            if (zip_source_read(source, out.data(), out.size()) != size) out.clear();
        }
    }
    zip_source_close(source);
    // A failed seek, a size of zero and a short read all arrive here as an empty string, with the
    // source already closed.
    if (out.empty()) throw Failure("can't read the packed archive");
    return out;
}

}  // namespace

// Adds an entry for each member and lets the close do the compressing and writing. The entries
// borrow the members' bytes instead of copying them, so `members` must stay as it is until
// zip_close returns. An exception on the way discards the archive through its owner.
std::string make_zip(const std::vector<ZipMember>& members) {
    // On closing an archive without entries libzip removes the target instead of writing one, so
    // there would be no bytes to return.
    if (members.empty()) throw ValueError("an archive needs at least one file");
    ZipError error;
    Source target(zip_source_buffer_create(nullptr, 0, 0, &error.error));
    if (!target) throw Failure("can't start an archive: " + error.text());
    // Two references from here: one for `target`, one for the archive.
    zip_source_keep(target.get());  // the archive lets go of it when closed; its bytes are read after
    Archive archive(zip_open_from_source(target.get(), ZIP_TRUNCATE, &error.error));
    if (!archive) {
        zip_source_free(target.get());  // the reference the archive did not take
        throw Failure("can't start an archive: " + error.text());
    }
    for (const ZipMember& member : members) {
        zip_source_t* data = zip_source_buffer(archive.get(), member.bytes.data(), member.bytes.size(), 0);
        const zip_int64_t index = data ? zip_file_add(archive.get(), member.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // zip_file_add takes the source over when it succeeds; after a failure it is still
            // ours to free.
            if (data) zip_source_free(data);
            throw Failure("can't add " + member.name + " to the archive: " + zip_strerror(archive.get()));
        }
        // Deflate only grows a file of a few bytes (and costs a compressor's state each).
        const zip_int32_t method = member.bytes.size() < SMALLEST_DEFLATED ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), method, 0);
        zip_file_set_mtime(archive.get(), static_cast<zip_uint64_t>(index), static_cast<time_t>(member.mtime), 0);
        // The upper half of the attributes is a Unix mode only for an entry marked as made on
        // Unix, so the two are set together.
        if (zip_file_set_external_attributes(archive.get(), static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             OWNER_ONLY_FILE) < 0)
            throw Failure("can't set the mode of " + member.name + " in the archive: " + zip_strerror(archive.get()));
    }
    // A member that can't be compressed shows up here, not when it was added. After a failure the
    // handle is still valid, and `archive` discards it.
    if (zip_close(archive.get()) < 0) throw Failure(std::string("can't pack the archive: ") + zip_strerror(archive.get()));
    (void)archive.release();  // closed: nothing left to discard
    std::string bytes = source_bytes(target.get());
    return bytes;
}

// Looks at whole steps between slashes: "a/../b" splits into "a", ".." and "b" and is refused,
// while "a..b/c" passes.
bool leaves_archive(std::string_view name) {
    if (name.empty()) return false;
    if (name.front() == '/' || name.front() == '\\') return true;
    if (name.size() >= 2 && name[1] == ':') return true;  // C:, and so on
    std::size_t start = 0;
    // `end` is at most the size, so a last step sets `start` to the size plus one and ends the
    // loop. For "a/" it goes 0, 2, 3, the 2 being the empty step after the slash.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// Defined here, so that the header needs none of libzip's types. `limits` and `wanted` must be set
// before list() runs, and list() before take(), which relies on its checks.
struct ZipReader::State {
    Archive archive;
    ArchiveLimits limits;
    MemberFilter wanted = nullptr;
    zip_int64_t count = 0;
    zip_int64_t at = 0;  // the next entry to hand over

    void list(std::uint64_t& bytes, std::uint64_t& taken);
    ArchiveMember take(const zip_stat_t& stat);
};

namespace {

// A zip marks a folder by the slash that ends its name.
bool is_folder(std::string_view name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// The name is sure to be there in what this returns; other fields need their own `valid` bit
// looked at. The name points into the archive's memory, so it must not outlive the archive. The
// message counts from 1: index 0 is "entry 1".
zip_stat_t stat_of(zip_t* archive, zip_int64_t i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) < 0 || !(stat.valid & ZIP_STAT_NAME))
        throw ValueError("the zip file is damaged: entry " + std::to_string(i + 1) + " can't be read");
    return stat;
}

}  // namespace

// The listing first: nothing is unpacked from an archive that breaks a rule anywhere.
void ZipReader::State::list(std::uint64_t& bytes, std::uint64_t& taken) {
    count = zip_get_num_entries(archive.get(), 0);
    // Has to come before the cast below, which would turn a negative count into a huge one.
    if (count < 0) throw ValueError("the zip file is damaged: it lists no files");
    if (static_cast<std::size_t>(count) > limits.max_entries)
        throw ValueError("the zip file holds " + std::to_string(count) + " entries, more than the " +
                         std::to_string(limits.max_entries) + " that can be imported at once");
    std::size_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_stat_t stat = stat_of(archive.get(), i);
        const std::string name = stat.name;
        // Comes before the filter, so a bad path in a folder or an unwanted entry refuses the
        // archive too.
        if (leaves_archive(name)) throw ValueError("the zip file names a path outside the archive: " + name);
        if (stat.valid & ZIP_STAT_COMP_SIZE) bytes += stat.comp_size;
        // The rules below are for entries that will be unpacked: an encrypted or oversized one
        // that the filter turns down does not stop the rest.
        if (is_folder(name) || !wanted(name)) continue;
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            throw ValueError("the zip file is encrypted: " + name + " can't be read");
        // Without a size there is nothing to hold against the limits, nor to size the buffer by in
        // take().
        if (!(stat.valid & ZIP_STAT_SIZE)) throw ValueError("the zip file is damaged: " + name + " has no size");
        if (stat.size > limits.max_member_bytes)
            throw ValueError(name + " in the zip file is larger than " + mib_text(limits.max_member_bytes) + " unpacked");
        total += static_cast<std::size_t>(stat.size);
        // Checked after each addition, so the sum passes the limit by one member at most, itself
        // bounded just above.
        if (total > limits.max_total_bytes)
            throw ValueError("the zip file unpacks to more than " + mib_text(limits.max_total_bytes));
    }
    taken = total;
}

// Fills in the listed facts first, so that an entry turned down still goes back with its name and
// sizes, its bytes empty.
ArchiveMember ZipReader::State::take(const zip_stat_t& stat) {
    ArchiveMember member;
    member.name = stat.name;
    // For a wanted entry list() has made sure of the size; the 0 is for those left out.
    member.size = (stat.valid & ZIP_STAT_SIZE) ? static_cast<std::uint64_t>(stat.size) : 0;
    member.packed = (stat.valid & ZIP_STAT_COMP_SIZE) ? static_cast<std::uint64_t>(stat.comp_size) : 0;
    member.mtime = (stat.valid & ZIP_STAT_MTIME) ? static_cast<std::int64_t>(stat.mtime) : 0;
    member.wanted = wanted(member.name);
    if (!member.wanted) return member;
    // A symbolic link kept by a Unix zip holds the path it points to: named as a link, never read as text.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.get(), stat.index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX && ((attributes >> 16) & UNIX_FILE_TYPE) == UNIX_LINK) {
        member.wanted = false;
        member.left_out = "link";
        return member;
    }
    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive.get(), stat.index, 0));
    if (!file)
        throw ValueError("the zip file is damaged: " + member.name + " can't be opened (" + zip_strerror(archive.get()) + ")");
    // One byte more than the listing promises: an entry that unpacks to
    // more than it says is caught here, not after it filled the memory.
    member.bytes.assign(static_cast<std::size_t>(member.size) + 1, '\0');
    std::size_t got = 0;
    // An entry listed with 10 bytes gets a buffer of 11. A true one stops at 10 when the read
    // gives 0, a longer one fills all 11, a shorter one stops early, and the comparison after the
    // loop refuses the last two.
    while (got < member.bytes.size()) {
        const zip_int64_t n = zip_fread(file.get(), member.bytes.data() + got, member.bytes.size() - got);
        if (n < 0) {
            wipe(member.bytes);
            throw ValueError("the zip file is damaged: " + member.name + " can't be unpacked (" +
                             zip_file_strerror(file.get()) + ")");
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != member.size) {
        wipe(member.bytes);
        throw ValueError("the zip file is damaged: " + member.name + " does not unpack to the size it lists");
    }
    member.bytes.resize(got);
    return member;
}

// Ownership goes down a chain, from the file to the source to the archive. Each release waits
// until the taker has succeeded, so a failure in between leaves the handle with one owner to close
// it.
ZipReader::ZipReader(const std::filesystem::path& path, const ArchiveLimits& limits, MemberFilter wanted)
    : state_(std::make_unique<State>()) {
    state_->limits = limits;
    state_->wanted = wanted;
    OpenFile file = open_for_reading(path);
    ZipError error;
    Source source(zip_source_filep_create(file.get(), 0, -1, &error.error));
    if (!source) throw Failure("can't read " + path_text(path.filename()) + ": " + error.text());
    (void)file.release();  // the source closes it
    state_->archive.reset(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error.error));
    if (!state_->archive) throw ValueError("the zip file is damaged or not a zip file (" + error.text() + ")");
    (void)source.release();  // the archive holds it now
    state_->list(bytes_, taken_);
    std::error_code size_error;
    // list() has summed the packed sizes, which leave out the headers; the file's own size
    // replaces that sum where it can be had.
    const auto size = std::filesystem::file_size(path, size_error);
    if (!size_error) bytes_ = size;
}

ZipReader::ZipReader(std::string_view bytes, const ArchiveLimits& limits, MemberFilter wanted)
    : state_(std::make_unique<State>()), bytes_(bytes.size()) {
    state_->limits = limits;
    state_->wanted = wanted;
    if (bytes.empty()) throw ValueError("the zip file is empty");
    ZipError error;
    Source source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error.error));
    if (!source) throw Failure("can't read the archive: " + error.text());
    state_->archive.reset(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error.error));
    if (!state_->archive) throw ValueError("the zip file is damaged or not a zip file (" + error.text() + ")");
    (void)source.release();
    // `bytes_` has the buffer's exact size already, so the listed sum is dropped.
    std::uint64_t listed = 0;
    state_->list(listed, taken_);
}

// Defined where State is complete, as unique_ptr needs for deleting it.
ZipReader::~ZipReader() = default;

// Gives false at the end and leaves `out` as it was.
bool ZipReader::next(ArchiveMember& out) {
    State& s = *state_;
    while (s.at < s.count) {
        // The cursor moves before the entry is read, so a call after an exception goes on with the
        // entry after it.
        const zip_stat_t stat = stat_of(s.archive.get(), s.at++);
        if (is_folder(stat.name)) continue;
        out = s.take(stat);
        return true;
    }
    return false;
}

UnpackedZip unpack_zip(std::string_view bytes, const ArchiveLimits& limits, MemberFilter wanted) {
    ZipReader reader(bytes, limits, wanted);
    UnpackedZip out;
    ArchiveMember member;
    while (reader.next(member)) {
        // A link comes back as not wanted, so it lands in `left_out` although the filter took its
        // name. The moved-from member is used again, as next() assigns it whole.
        if (member.wanted) out.files.push_back({std::move(member.name), std::move(member.bytes), member.mtime});
        else out.left_out.push_back({std::move(member.name), member.size});
    }
    return out;
}

}  // namespace orvenda
