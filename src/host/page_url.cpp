/*
 * Turns a local path into a file URL and takes URLs apart again to decide whether a link is the
 * app's own page or a web address. file_url escapes the path byte by byte; parse_url splits a URL
 * and undoes the escapes, so two escaped spellings of one path compare equal. Both link tests go
 * through parse_url and answer false when it rejects the URL. Nothing here keeps state or touches
 * the disk.
 */
#include "page_url.hpp"

#include "log.hpp"

#include <cctype>

namespace orvenda {
namespace {

bool keeps_as_is(unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == ':';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there: "%4" has size 2 and fails here, while "%41" passes and
        // becomes 'A'.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

}  // namespace

std::string file_url(const std::filesystem::path& absolute_path) {
    const std::u8string generic = absolute_path.generic_u8string();
    std::string path(generic.begin(), generic.end());
    if (path.empty() || path.front() != '/') path = "/" + path;  // "C:/x" -> "/C:/x"
    std::string url = "file://";
    static constexpr char HEX[] = "0123456789ABCDEF";
    // Goes over UTF-8 bytes, so "é" (C3 A9) becomes "%C3%A9"; unsigned char keeps the index c >> 4
    // within 0..15.
    for (unsigned char c : path) {
        if (keeps_as_is(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += HEX[c >> 4];
            url += HEX[c & 0x0F];
        }
    }
    return url;
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    ParsedUrl parsed;
    for (char c : url.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
        parsed.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string_view rest = url.substr(colon + 1);
    // The fragment goes first, so a '?' after the '#' doesn't count as a query. With no '#', find
    // gives npos and substr keeps everything.
    rest = rest.substr(0, rest.find('#'));
    if (const std::size_t query = rest.find('?'); query != std::string_view::npos) {
        parsed.has_query = true;
        rest = rest.substr(0, query);
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        parsed.host = std::string(rest.substr(0, slash));
        // With an empty host the slash is at 0 and all of "/C:/x" stays as the path; with no slash
        // the path is empty.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // Decoding comes after the splits, so an encoded "%3F" or "%23" stays part of the path.
    std::optional<std::string> path = percent_decode(rest);
    if (!path) return std::nullopt;
    parsed.path = std::move(*path);
    return parsed;
}

bool is_app_page(std::string_view url, std::string_view page_url) {
    const std::optional<ParsedUrl> candidate = parse_url(url);
    const std::optional<ParsedUrl> page = parse_url(page_url);
    if (!candidate || !page || candidate->scheme != "file" || page->scheme != "file") return false;
    const bool local = candidate->host.empty() || candidate->host == "localhost";
    return local && !candidate->has_query && candidate->path == page->path;
}

bool is_web_link(std::string_view url) {
    const std::optional<ParsedUrl> parsed = parse_url(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https") && !parsed->host.empty();
}

}  // namespace orvenda
