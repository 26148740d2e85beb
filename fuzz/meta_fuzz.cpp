// Reading the metadata file: any bytes give a record (the defaults for
// anything unusable), and what it holds is well-formed JSON.
#include "json_text.hpp"
#include "storage.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const orvenda::MetaRecord meta = orvenda::parse_meta(std::string(reinterpret_cast<const char*>(data), size));
    // has_pin is passed on as stored JSON: it must parse, and the file we
    // would write from the record must read back as the same record.
    (void)orvenda::parse_json(meta.has_pin);
    const std::string written =
        orvenda::format_meta(meta.has_pin, meta.pin_hash.value_or(""), meta.salt.value_or(""));
    const orvenda::MetaRecord again = orvenda::parse_meta(written);
    if (again.has_pin != meta.has_pin || again.pin_hash.value_or("") != meta.pin_hash.value_or("") ||
        again.salt.value_or("") != meta.salt.value_or(""))
        std::abort();
    return 0;
}
