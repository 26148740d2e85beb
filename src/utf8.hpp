// UTF-8 validation for text that enters or leaves the store.
#pragma once

#include <string_view>

namespace orvenda {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace orvenda
