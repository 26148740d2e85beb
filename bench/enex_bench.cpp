// The host's side of an Evernote import: an .enex written for the run (NOTES
// notes of about 1.4 KB of ENML with a checklist and a table, each with an
// image of IMAGE_KB, so 20,000 notes of 50 KB make 1 GB of images as
// base64) and read back as the Open dialog's choice is, in the parts the
// page asks for one by one (import_next), each made into the reply the page
// gets and let go. Prints notes per second, the largest part and the host's
// peak memory above what it held before the read; never fails on time.
//
// Usage: enex_bench [NOTES] [IMAGE_KB] [REPLY_FILE]  (REPLY_FILE: the parts'
// notes as one reply, for bench/enex_page_bench.js, which times the page's
// side on the same notes.)
#include "import_reader.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace orvenda;

namespace {

long peak_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long current_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

void write_enex(const std::filesystem::path& path, int notes, int image_kb) {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n"
           "<en-export export-date=\"20240101T000000Z\" application=\"Evernote\" version=\"10.70\">\n";
    // One line of base64 (76 characters, 57 bytes), repeated to the image's size.
    std::string line(76, 'A');
    line += '\n';
    const int lines = image_kb * 1024 / 57;
    for (int i = 0; i < notes; ++i) {
        out << "<note><title>Meeting notes " << i << "</title><created>20240102T030405Z</created>"
               "<updated>20240103T030405Z</updated><tag>work</tag><tag>bench</tag><content><![CDATA["
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
               "<en-note><div>Agenda for the week &amp; the plan, with <b>bold</b> and <i>italic</i> words.</div>"
               "<ul style=\"--en-todo:true;\"><li style=\"--en-checked:true;\"><div>Book the room</div></li>"
               "<li style=\"--en-checked:false;\"><div>Send the invitations to everyone on the list</div></li>"
               "<li style=\"--en-checked:false;\"><div>Prepare the slides</div></li></ul>"
               "<table><tr><td>Name</td><td>Role</td><td>Due</td></tr><tr><td>Anna</td><td>Lead</td><td>Monday</td></tr>"
               "<tr><td>Boris</td><td>Notes</td><td>Tuesday</td></tr><tr><td>Chen</td><td>Design</td><td>Friday</td></tr></table>"
               "<div>A longer paragraph that says what was decided and why, so that the note has the length of a real one, "
               "with a <a href=\"https://example.com/doc?a=1&amp;b=2\">link</a> in it and some more words after it.</div>"
               "<en-media hash=\"00000000000000000000000000000000\" type=\"image/png\"/><div><br/></div></en-note>]]></content>"
               "<resource><data encoding=\"base64\">\n";
        for (int l = 0; l < lines; ++l) out << line;
        out << "</data><mime>image/png</mime><resource-attributes><file-name>photo" << i
            << ".png</file-name></resource-attributes></resource></note>\n";
    }
    out << "</en-export>\n";
}

}  // namespace

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int image_kb = argc > 2 ? std::atoi(argv[2]) : 50;
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "orvenda-enex-bench.enex";
    write_enex(path, notes, image_kb);
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);

    const long idle = current_kb();
    const auto start = std::chrono::steady_clock::now();
    std::size_t parts = 0;
    std::size_t largest = 0;
    std::size_t read_notes = 0;
    std::string kept;  // the notes of every part, for REPLY_FILE
    {
        ImportReader reader({path});
        while (!reader.done()) {
            const ImportedFiles part = reader.next();
            std::string reply = "{\"success\": true, ";
            reply.reserve(part.json_size() + 64);
            part.append_members(reply);
            reply += "}";
            ++parts;
            largest = std::max(largest, reply.size());
            for (const ImportedFile& file : part.files)
                if (file.enex) read_notes += file.enex->notes.size();
            if (argc > 3) kept += reply + "\n";
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = peak_kb();
    std::printf("enex: %d notes, %.0f MB (images %d KB each), read in %zu parts in %.2f s: %.0f notes/s, %.0f MB/s\n",
                notes, mb, image_kb, parts, seconds, static_cast<double>(read_notes) / seconds, mb / seconds);
    std::printf("host memory: %ld MB before the read, peak %ld MB: %ld MB above idle (the largest part's reply: %zu KB)%s\n",
                idle >> 10, peak >> 10, (peak - idle) >> 10, largest >> 10, argc > 3 ? ", the parts kept for REPLY_FILE included" : "");
    if (argc > 3) std::ofstream(argv[3], std::ios::binary) << kept;
    std::filesystem::remove(path);
    return 0;
}
