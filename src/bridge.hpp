// The page's calls: message text -> Api call -> reply text. Plain C++ without
// the window toolkit, so it can be unit-tested and fuzzed.
//
// The page posts {"id", "method", "params", "token"} and gets {"id", "result"}.
// The token is drawn afresh at every start and handed only to the app's own
// page; a message without it did not come from that page and is refused.
#pragma once

#include "api.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvenda {

class Bridge {
public:
    Bridge(Api& api, std::string token) : api_(api), token_(std::move(token)) {}

    // The reply text for one message, or nullopt when the message is refused
    // (no valid token). Never throws: malformed calls get a result record
    // with an error.
    [[nodiscard]] std::optional<std::string> handle(std::string_view message);

    [[nodiscard]] const std::string& token() const { return token_; }

    // The method names the page may call, in both spellings.
    [[nodiscard]] static const std::vector<std::string>& method_names();

private:
    Api& api_;
    std::string token_;
};

// A fresh random token for one run of the program.
[[nodiscard]] std::string new_bridge_token();

// The script run in the page before its own scripts: defines `window.host`
// whose methods post messages on `channel` and return Promises of results.
[[nodiscard]] std::string bridge_script(std::string_view channel, std::string_view token);

// The script that hands one reply to the page. The reply travels as a JSON
// string literal and is read with JSON.parse, so no note text is ever code.
[[nodiscard]] std::string reply_script(std::string_view reply);

}  // namespace orvenda
