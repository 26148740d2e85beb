/*
 * Leaves the whole check to simdjson; an empty text passes.
 */
#include "utf8.hpp"

#include <simdjson.h>

namespace orvenda {

bool is_valid_utf8(std::string_view text) noexcept {
    return simdjson::validate_utf8(text.data(), text.size());
}

}  // namespace orvenda
