// The page's calls: message text -> Api call -> reply text. Plain C++ without
// the window toolkit, so it can be unit-tested and fuzzed.
//
// The page posts {"token", "id", "method", "params"} and gets {"id", "result"}.
// The token is drawn afresh at every start and handed only to the app's own
// page; a message without it did not come from that page and is refused.
// Token and id come first, so that a message the page sent but the host can't
// read still gets an answer and the page's call does not wait forever.
//
// The page also posts events that answer the host: {"token", "event", "detail"}.
// When the window begins to close, the host calls window.__orvendaClose(keys)
// with the number of keys it has handed to the page (or -1 when it can't
// tell); the page posts "close-settled" once those keys have arrived, then
// saves what it has not saved yet and posts "close-ready".
#pragma once

#include "api.hpp"
#include "json_text.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvenda {

// A call that needs the user to choose files first (export_file,
// import_files, import_folder, choose_backup_folder): the window shows the
// system's dialog, modal to it, and hands back what was chosen through
// Bridge::finish_dialog.
struct DialogCall {
    enum class Kind { Save, Open, OpenFolder, Folder };
    Kind kind = Kind::Open;
    std::string id_json;       // the call's id, for the reply
    std::string lang;          // the page's language, for the dialog's title
    PreparedExport prepared;   // Save: the bytes to write and the name to offer
};

// What became of one message from the page.
struct Handled {
    enum class Outcome {
        Answered,    // a call, answered (a malformed one with an error record)
        Unreadable,  // from the page, but not valid JSON; answered when its id could be read
        Refused,     // without the page's token: not from the app's page
        Event,       // an event of the page's, for the window
        Dialog,      // a call that waits for a file dialog: see `dialog`
    };
    Outcome outcome = Outcome::Refused;
    std::optional<std::string> reply;  // the text to send back to the page
    std::string problem;               // Unreadable: the reader's reason
    std::string event;                 // Event: its name, and what the page said of it
    std::string detail;
    std::shared_ptr<DialogCall> dialog;
};

inline constexpr const char* CLOSE_SETTLED_EVENT = "close-settled";
inline constexpr const char* CLOSE_READY_EVENT = "close-ready";
// The page's call set_spelling(lang): "ru", "en", both as "ru+en", or "off". Answered at once;
// the window applies it to the engine, which only the window's thread may touch.
inline constexpr const char* SPELLING_EVENT = "spelling";

class Bridge {
public:
    Bridge(Api& api, std::string token) : api_(api), token_(std::move(token)) {}

    // Handles one message. Never throws.
    [[nodiscard]] Handled handle(std::string_view message);

    // Answers a call that waited for a file dialog, once it has closed, with
    // the paths chosen (none: cancelled, {success: false, cancelled: true}).
    // Writes or reads the files; call it where the page's calls are handled.
    // Never throws. Another dialog call is refused from the moment handle()
    // hands one out until this answers it.
    [[nodiscard]] std::string finish_dialog(const DialogCall& call, const std::vector<std::filesystem::path>& chosen);

    [[nodiscard]] const std::string& token() const { return token_; }

    // The method names the page may call, in both spellings.
    [[nodiscard]] static const std::vector<std::string>& method_names();

private:
    ResultRecord answer(const JsonText& call);
    Handled handle_unreadable(std::string_view message, const std::string& reason);

    Handled dialog_call(const JsonText& call, std::string_view method, const std::string& id_json);
    Handled spelling_call(const JsonText& call, const std::string& id_json);

    Api& api_;
    std::string token_;
    std::atomic<bool> dialog_open_{false};
};

// The text of a refused dialog call.
inline constexpr const char* DIALOG_OPEN_ERROR = "a file dialog is already open";

// A fresh random token for one run of the program.
[[nodiscard]] std::string new_bridge_token();

// The script run in the page before its own scripts: defines `window.host`
// whose methods post messages on `channel` and return Promises of results, and
// `window.__orvendaClose(keys)`, which waits for the keys, posts
// "close-settled", runs the page's `window.orvendaBeforeClose` hook and then
// posts "close-ready" (detail "saved", "not-saved", "no-hook" or "failed: ...").
[[nodiscard]] std::string bridge_script(std::string_view channel, std::string_view token);

// What the host runs in the page when the window begins to close, having
// handed it `keys_sent` keys since it loaded (-1: unknown).
[[nodiscard]] std::string close_script(long long keys_sent);

// The script that hands one reply to the page. The reply travels as a JSON
// string literal and is read with JSON.parse, so no note text is ever code.
// The caller wipes it once it is sent.
[[nodiscard]] std::string reply_script(std::string_view reply);

}  // namespace orvenda
