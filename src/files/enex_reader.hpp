// Evernote's export (.enex), read as a stream with expat: the notes' titles,
// times, tags, ENML and tasks are kept; attachments only by name, type, size
// and the MD5 of their bytes (what their en-media tags point to), decoded as
// they pass and never held. Evernote writes a bare '&' in attributes now and
// then: a filter before the parser mends it, so a file never stops half way.
#pragma once

#include "secret.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvenda {

struct EnexResource {
    std::string mime;
    std::string file_name;
    std::string hash;        // hex MD5 of the decoded bytes, lower case
    std::uint64_t size = 0;  // decoded bytes
};

// An Evernote 10 task: its placeholder in the ENML is the div whose --en-id
// is `group`.
struct EnexTask {
    std::string title;
    std::string status;  // "open", "completed"
    std::string group;
};

struct EnexNote {
    std::string title;
    std::string created;  // as written: yyyymmddThhmmssZ, trimmed
    std::string updated;
    std::vector<std::string> tags;
    WipingString content;  // the ENML, every text and CDATA piece joined
    std::vector<EnexResource> resources;
    std::vector<EnexTask> tasks;
};

// Turns a bare '&' outside CDATA (one that starts no entity or character
// reference) into "&amp;". Fed in pieces of any size: what it can't decide
// yet waits for the next piece.
class AmpersandMender {
public:
    void feed(std::string_view in, bool last, std::string& out);
    // Nothing held back and not inside CDATA: the next byte fed is markup or text.
    [[nodiscard]] bool idle() const { return held_.empty() && !in_cdata_; }

private:
    std::string held_;
    bool in_cdata_ = false;
};

struct EnexRead {
    std::vector<EnexNote> notes;  // every note that closed before an error
    std::string error;            // empty when the whole file was read; else where and why it stopped
    std::uint64_t bytes = 0;      // bytes read
};

// Reads an export in pieces. feed() never throws for bad XML: reading stops
// there and `error` says where; the notes before it stay.
class EnexParser {
public:
    EnexParser();
    ~EnexParser();
    EnexParser(const EnexParser&) = delete;
    EnexParser& operator=(const EnexParser&) = delete;

    void feed(std::string_view piece, bool last);
    [[nodiscard]] bool stopped() const;
    [[nodiscard]] EnexRead take();
    // The notes closed since the last call, moved out: a stream hands them on as it goes.
    [[nodiscard]] std::vector<EnexNote> take_notes();
    [[nodiscard]] std::uint64_t bytes() const;        // fed so far
    [[nodiscard]] const std::string& error() const;   // where and why it stopped; empty while it reads on

    struct State;  // expat's callbacks work on it

private:
    std::unique_ptr<State> state_;
};

[[nodiscard]] EnexRead read_enex(std::string_view bytes);
// From a file, 64 KB at a time. Throws Failure when the file can't be opened.
[[nodiscard]] EnexRead read_enex_file(const std::filesystem::path& path);

// Whether the start of a text is an Evernote export: XML (it opens with
// '<') with an en-export element in its first 4 KB.
[[nodiscard]] bool looks_like_enex(std::string_view start);

}  // namespace orvenda
