#include "unicode_text.hpp"

#include "utf8.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unicode/uchar.h>
#endif

namespace orvenda {

#ifdef _WIN32

namespace {

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    std::wstring out(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), static_cast<int>(out.size()));
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    std::string out(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr)),
                    '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    return out;
}

// The system's Unicode casing on the invariant locale (LCMapStringEx; without
// LCMAP_LINGUISTIC_CASING it takes the file system's own table, which may
// leave ς, ǅ or the Kelvin sign as they are). Upper and lower case keep the
// text's length.
void map_case(std::wstring& text, DWORD flag) {
    std::wstring mapped(text.size(), L'\0');
    const int size = static_cast<int>(text.size());
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, flag, text.data(), size, mapped.data(), size, nullptr, nullptr, 0) == size)
        text.swap(mapped);
}

}  // namespace

bool is_control_or_format(char32_t code_point) {
    if (code_point > 0xFFFF) return false;
    const wchar_t unit = static_cast<wchar_t>(code_point);
    WORD type = 0;
    return GetStringTypeW(CT_CTYPE1, &unit, 1, &type) && (type & C1_CNTRL);
}

std::string case_folded(std::string_view text) {
    std::wstring units = wide(text);
    if (units.empty()) return {};
    // Lower of upper, so that characters with one uppercase fold alike (ς and
    // σ, the Kelvin sign and k), as Unicode's folding has them; names that
    // the file system's table takes for one have one uppercase here too.
    map_case(units, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING);
    map_case(units, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING);
    return narrow(units);
}

#else

bool is_control_or_format(char32_t code_point) {
    const auto type = u_charType(static_cast<UChar32>(code_point));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

std::string case_folded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const DecodedChar c = decode_utf8(text, at);
        append_utf8(out, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c.code_point), U_FOLD_CASE_DEFAULT)));
        at += c.length;
    }
    return out;
}

#endif

std::string without_invisible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const DecodedChar c = decode_utf8(text, at);
        if (!is_control_or_format(c.code_point)) append_utf8(out, c.code_point);
        at += c.length;
    }
    return out;
}

}  // namespace orvenda
