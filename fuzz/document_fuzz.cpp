// The notes document: any text either fails with a value failure or has a
// canonical form that is its own canonical form, in both layouts.
#include "document.hpp"
#include "errors.hpp"
#include "json_text.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    orvenda::JsonText first;
    try {
        first = orvenda::parse_json(text);
    } catch (const orvenda::ValueError&) {
        return 0;
    }
    const orvenda::JsonText second = orvenda::parse_json(first.text);
    if (second.text != first.text || second.children.size() != first.children.size()) std::abort();
    const std::string indented = orvenda::parse_json(first.text, orvenda::JsonLayout::Indented).text;
    if (orvenda::parse_json(indented).text != first.text) std::abort();
    const orvenda::Document document = orvenda::parse_document(text);
    if (document.text != first.text) std::abort();
    (void)orvenda::parse_json(document.has_pin);
    return 0;
}
