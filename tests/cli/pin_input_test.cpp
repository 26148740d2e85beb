#include "errors.hpp"
#include "pin_input.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace orvenda;

TEST(PipedPin, IsTheFirstLineAsUtf8WithoutAByteOrderMark) {
    const struct {
        std::string input;
        std::optional<std::string> pin;
    } cases[] = {
        {"пин 1234\n", "пин 1234"},
        {"\xEF\xBB\xBFпин\r\n", "пин"},  // PowerShell and Notepad write a byte order mark
        {"\xEF\xBB\xBF\n", ""},
        {"\xEF\xBB\xBF", ""},
        {"1234\xEF\xBB\xBF\n", "1234\xEF\xBB\xBF"},  // only a leading one is a mark
        {"\n", ""},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        EXPECT_EQ(read_utf8_pin_line(in), c.pin) << c.input;
    }
}

TEST(PipedPin, TextInALegacyCodePageIsRefused) {
    // "пин" in CP866 (a Russian console's pipe) and in CP1251, and a cut-off sequence.
    for (const std::string bytes : {"\xAF\xA8\xAD\n", "\xEF\xE8\xED\n", "\xD0\n"}) {
        std::istringstream in(bytes);
        EXPECT_THROW((void)read_utf8_pin_line(in), Failure);
    }
}
