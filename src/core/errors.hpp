// The two failure kinds of the store: a value failure whose text the user may
// see (wrong PIN, damaged data, missing metadata), and every other failure.
#pragma once

#include <stdexcept>
#include <string>

namespace orvenda {

// A wrong PIN, damaged data or missing metadata. Its text is shown unchanged.
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// File access, random source, platform: anything that is not the user's data.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* INVALID_PIN_OR_CORRUPTED = "Invalid PIN or corrupted data";
inline constexpr const char* MISSING_SECURITY_METADATA = "Missing security metadata";

}  // namespace orvenda
