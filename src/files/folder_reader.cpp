/*
 * Lists a folder tree in full when the reader is made, then hands its entries over one at a time.
 * The walk goes down depth first and checks counts and sizes against the limits before the content
 * of a file is read. Each call of next() moves one place along that list and loads the bytes of a
 * wanted file only then. Time passes between the two, so a file is checked again against its
 * listing when it is read.
 */
#include "folder_reader.hpp"

#include "errors.hpp"
#include "log.hpp"

#include <algorithm>

namespace orvenda {
namespace {

bool denied(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

}  // namespace

FolderReader::FolderReader(const std::filesystem::path& root, const ArchiveLimits& limits, MemberFilter wanted)
    : limits_(limits), wanted_(wanted) {
    walk(root, "");
}

bool FolderReader::walk(const std::filesystem::path& folder, const std::string& prefix) {
    std::error_code error;
    std::vector<std::filesystem::directory_entry> found;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        found.push_back(*it);
    // Only a folder below the chosen one may be passed over for lack of rights; its caller then
    // lists it as unreadable. The chosen folder has an empty prefix, so the same error throws
    // there, as does a failure after some entries were found.
    if (error && found.empty() && !prefix.empty() && denied(error)) return false;
    if (error) throw Failure("can't read the folder " + (prefix.empty() ? path_text(folder.filename()) : prefix) + ": " +
                             error.message());
    // A directory iterator promises no order.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const std::filesystem::directory_entry& item : found) {
        const std::string base = path_text(item.path().filename());
        const std::string name = prefix + base;
        const bool hidden = base.starts_with(".");
        // Looks at the link itself, not at its target, so a link to a folder is never taken for a
        // folder below.
        const std::filesystem::file_status status = item.symlink_status(error);
        if (error) throw Failure("can't read " + name + ": " + error.message());
        // .DS_Store and the like hold no notes; a hidden note is named, never passed over unseen.
        if (hidden && !std::filesystem::is_directory(status) && !wanted_(name)) continue;
        // Counted across all levels of the walk, with folders and left-out entries included; the
        // hidden files passed over above are not.
        if (++listed_ > limits_.max_entries)
            throw ValueError("the folder holds more than the " + std::to_string(limits_.max_entries) +
                             " files and folders that can be imported at once");
        Entry entry;
        entry.path = item.path();
        entry.name = name;
        const bool link = std::filesystem::is_symlink(status);
        if (hidden && !std::filesystem::is_directory(status)) {
            entry.left_out = "hidden";
        } else if (!link && std::filesystem::is_directory(status)) {
            // A folder that was walked gets no entry of its own, only what it holds: "Work/"
            // before "plan.md" gives "Work/plan.md".
            if (!hidden && walk(item.path(), name + "/")) continue;
            entry.left_out = hidden ? "hidden" : "unreadable";
        } else if (!link && std::filesystem::is_regular_file(status)) {
            entry.size = item.file_size(error);
            if (error) throw Failure("can't read " + name + ": " + error.message());
            entry.mtime = written_ms(item.path()) / 1000;
            entry.wanted = wanted_(name);
            // Unwanted files, pictures for example, count here too, but not towards taken_ or the
            // size limits.
            bytes_ += entry.size;
            if (entry.wanted) {
                if (entry.size > limits_.max_member_bytes)
                    throw ValueError(name + " in the folder is larger than " + mib_text(limits_.max_member_bytes));
                taken_ += static_cast<std::size_t>(entry.size);
                if (taken_ > limits_.max_total_bytes)
                    throw ValueError("the folder holds more than " + mib_text(limits_.max_total_bytes) + " of text");
            }
        } else {
            entry.left_out = "link";  // a link, never followed; or a device, a pipe, a socket: nothing to read
        }
        entries_.push_back(std::move(entry));
    }
    return true;
}

void FolderReader::read(const Entry& entry, ArchiveMember& out) const {
    // Still the file that was listed: not a link now, nor over the limit.
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(entry.path, error)))
        throw ValueError(entry.name + " in the folder was replaced by a link while it was read");
    OpenFile file = open_if_allowed(entry.path);
    if (!file) {
        out.wanted = false;
        out.left_out = "unreadable";
        return;
    }
    // One byte more than it was listed with: a file that has grown since is caught.
    out.bytes.assign(static_cast<std::size_t>(entry.size) + 1, '\0');
    const std::size_t got = std::fread(out.bytes.data(), 1, out.bytes.size(), file.get());
    if (std::ferror(file.get())) {
        wipe(out.bytes);
        throw Failure("can't read " + entry.name);
    }
    if (got > entry.size) {
        wipe(out.bytes);
        throw ValueError(entry.name + " in the folder changed while it was read");
    }
    // A file that has shrunk is accepted: listed with 10 bytes and now 8 long, it is handed over
    // with 8 bytes and a size of 8.
    out.bytes.resize(got);
    out.size = got;
}

bool FolderReader::next(ArchiveMember& out) {
    if (at_ >= entries_.size()) return false;
    const Entry& entry = entries_[at_++];
    out = ArchiveMember{};
    out.name = entry.name;
    out.size = entry.size;
    // Stays the listed size even when read() corrects `size`, so these add up to bytes() over the
    // whole folder.
    out.packed = entry.size;
    out.mtime = entry.mtime;
    out.wanted = entry.wanted;
    out.left_out = entry.left_out;
    if (entry.wanted) read(entry, out);
    return true;
}

}  // namespace orvenda
