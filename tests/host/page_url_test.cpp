/*
 * Checks how a file path becomes a URL and how URLs are then sorted: the app's own page, a web
 * link, or neither. The page URL built by file_url is what is_app_page compares other URLs with,
 * so the encoding and the comparison have to agree.
 */
#include "page_url.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>

using namespace orvenda;
using orvenda::test_support::utf8_path;

// Slashes stay, and other special bytes are encoded one by one: "З" is D0 97 in UTF-8 and becomes
// %D0%97. Unencoded, # would start a fragment, ? a query and % an escape.
TEST(PageUrl, FileUrlsUseForwardSlashesAndPercentEncoding) {
    EXPECT_EQ(file_url("/opt/orvenda/ui/index.html"), "file:///opt/orvenda/ui/index.html");
    EXPECT_EQ(file_url(utf8_path("/home/a b/Заметки/ui/index.html")),
              "file:///home/a%20b/%D0%97%D0%B0%D0%BC%D0%B5%D1%82%D0%BA%D0%B8/ui/index.html");
    EXPECT_EQ(file_url("/x/#?%/index.html"), "file:///x/%23%3F%25/index.html");
#ifdef _WIN32
    EXPECT_EQ(file_url(utf8_path("C:\\Users\\Иван\\ui\\index.html")),
              "file:///C:/Users/%D0%98%D0%B2%D0%B0%D0%BD/ui/index.html");
#endif
}

TEST(PageUrl, OnlyTheAppsOwnPageIsThePage) {
    // The folder name has a space, so the page can be written with %20 or with a bare space; both
    // must match.
    const std::string page = file_url("/opt/my notes/ui/index.html");
    const struct {
        const char* url;
        // Letter case in the scheme, a "localhost" host and a fragment make no difference; a
        // query, another host or a longer path does.
        bool is_page;
    } cases[] = {
        {"file:///opt/my%20notes/ui/index.html", true},
        {"file:///opt/my notes/ui/index.html", true},
        {"FILE:///opt/my%20notes/ui/index.html", true},
        {"file://localhost/opt/my%20notes/ui/index.html", true},
        {"file:///opt/my%20notes/ui/index.html#settings", true},
        {"file:///opt/my%20notes/ui/index.html?x=1", false},
        {"file:///opt/my%20notes/ui/other.html", false},
        {"file:///opt/my%20notes/ui/index.html/..", false},
        {"file://evil.example/opt/my%20notes/ui/index.html", false},
        {"file:///opt/my%20notes/ui/index.htm", false},
        {"file:///opt/my%20notes/ui/index.html%", false},
        {"https://example.com/opt/my%20notes/ui/index.html", false},
        {"about:blank", false},
        {"about:srcdoc", false},
        {"data:text/html,<script>1</script>", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_app_page(c.url, page), c.is_page) << c.url;
}

// The scheme may be in capitals, but "https:" with nothing after it is no link.
TEST(PageUrl, WebLinksAreHttpAndHttpsOnly) {
    EXPECT_TRUE(is_web_link("https://example.com/a?b#c"));
    EXPECT_TRUE(is_web_link("HTTP://example.com"));
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "https:", "ftp://x.org"})
        EXPECT_FALSE(is_web_link(url)) << url;
}
