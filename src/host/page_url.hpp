// The page's file URL, and the test of whether a URL is that page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvenda {

// The file URL of a local file: "file://" and the absolute path with forward
// slashes ("file:///C:/..." on Windows), percent-encoded where URLs need it.
[[nodiscard]] std::string file_url(const std::filesystem::path& absolute_path);

// The path a file URL names, decoded; nullopt for any other scheme, a host
// other than the local one, or a malformed escape. Query and fragment are
// kept apart so that "page.html#top" is still the page but "page.html?x" is not.
struct ParsedUrl {
    std::string scheme;  // lowercase
    std::string host;
    std::string path;    // percent-decoded
    bool has_query = false;
};
[[nodiscard]] std::optional<ParsedUrl> parse_url(std::string_view url);

// Whether `url` is the app's own page (any fragment allowed, no query).
[[nodiscard]] bool is_app_page(std::string_view url, std::string_view page_url);

// Whether the URL is an http or https link, which opens in the system browser.
[[nodiscard]] bool is_web_link(std::string_view url);

}  // namespace orvenda
