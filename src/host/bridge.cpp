/*
 * Turns a message posted by the page into an outcome for the window, and builds the scripts that
 * carry traffic the other way. A message is parsed and its token compared first; after that it
 * becomes an event, a spelling change, a call that must wait for a file dialog, or a plain call
 * looked up in a table and run against the Api. Dialog calls take two steps: the first hands out a
 * DialogCall, the second takes the chosen paths and produces the reply, with an atomic flag held
 * in between. Replies echo the id they were sent with, which is how the injected script finds the
 * promise to settle.
 */
#include "bridge.hpp"

#include "codec.hpp"
#include "errors.hpp"
#include "json_text.hpp"
#include "security.hpp"

#include <algorithm>
#include <functional>
#include <map>

namespace orvenda {
namespace {

using Args = std::vector<std::string_view>;

// One row of the call table. The arguments reach `call` as raw JSON slices, so a string argument
// still has its quotes and escapes. The lambdas index them without a check of their own and rely
// on `arity` having been compared first.
struct Method {
    std::size_t arity;
    std::function<ResultRecord(Api&, const Args&)> call;
};

// Built on first use and constant afterwards. The transparent comparator std::less<> lets a
// string_view be looked up without making a std::string of it.
const std::map<std::string, Method, std::less<>>& methods() {
    static const std::map<std::string, Method, std::less<>> table = [] {
        std::map<std::string, Method, std::less<>> t;
        // Registers one method under two spellings: the first emplace copies it, the second may
        // move it because it is not needed again.
        auto both = [&t](const char* snake, const char* camel, Method method) {
            t.emplace(snake, method);
            t.emplace(camel, std::move(method));
        };
        both("check_meta", "checkMeta", {0, [](Api& api, const Args&) { return api.check_meta(); }});
        // Both spellings of this name would be the same word, so it is entered once.
        t.emplace("unlock", Method{1, [](Api& api, const Args& a) { return api.unlock(a[0]); }});
        both("save_store", "saveStore", {2, [](Api& api, const Args& a) { return api.save_store(a[0], a[1]); }});
        both("save_changes", "saveChanges", {2, [](Api& api, const Args& a) { return api.save_changes(a[0], a[1]); }});
        both("reset_data", "resetData", {0, [](Api& api, const Args&) { return api.reset_data(); }});
        both("create_shortcuts", "createShortcuts", {0, [](Api& api, const Args&) { return api.create_shortcuts(); }});
        both("lock", "lockSession", {0, [](Api& api, const Args&) { return api.lock(); }});
        both("read_dropped_files", "readDroppedFiles",
             {1, [](Api& api, const Args& a) { return api.read_dropped_files(a[0]); }});
        both("import_dropped", "importDropped", {0, [](Api& api, const Args&) { return api.import_dropped(); }});
        both("import_next", "importNext", {1, [](Api& api, const Args& a) { return api.import_next(a[0]); }});
        both("cancel_import", "cancelImport", {1, [](Api& api, const Args& a) { return api.cancel_import(a[0]); }});
        both("backup_now", "backupNow", {1, [](Api& api, const Args& a) { return api.backup_now(a[0]); }});
        both("list_backups", "listBackups", {0, [](Api& api, const Args&) { return api.list_backups(); }});
        both("open_backup", "openBackup", {2, [](Api& api, const Args& a) { return api.open_backup(a[0], a[1]); }});
        both("forget_backup_folder", "forgetBackupFolder",
             {0, [](Api& api, const Args&) { return api.forget_backup_folder(); }});
        return t;
    }();
    return table;
}

// Calls that wait for a file dialog, with the arguments each takes.
const std::map<std::string, std::size_t, std::less<>> DIALOG_METHODS = {
    {"export_file", 3}, {"exportFile", 3}, {"import_files", 0}, {"importFiles", 0},
    {"import_folder", 0}, {"importFolder", 0}, {"choose_backup_folder", 0}, {"chooseBackupFolder", 0}};

// Splices the id in as it stands, without quoting, so `id_json` must already be valid JSON text: 7
// gives {"id": 7, "result": ...}, and a string id must still have its quotes.
std::string reply(std::string_view id_json, const ResultRecord& result) {
    std::string out = "{\"id\": ";
    out += id_json;
    out += ", \"result\": ";
    result.append_json(out);
    out += "}";
    return out;
}

}  // namespace

// The injected script makes one function of `host` per name in this list, so a call left out of it
// has no function there even if handle() would accept it.
const std::vector<std::string>& Bridge::method_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& [name, method] : methods()) out.push_back(name);
        for (const auto& [name, arity] : DIALOG_METHODS) out.push_back(name);
        // The spelling call sits in neither table because handle() picks it out by name, so its
        // two spellings are added by hand. The sort then merges the separately ordered groups.
        out.insert(out.end(), {"setSpelling", "set_spelling"});
        std::sort(out.begin(), out.end());
        return out;
    }();
    return names;
}

Handled Bridge::handle(std::string_view message) {
    JsonText call;
    try {
        call = parse_json(std::string(message));
    } catch (const std::exception& e) {
        // Without a parsed message there is no member to look up, so the token and id are sought
        // again in the raw text.
        return handle_unreadable(message, e.what());
    }
    const JsonChild* token = call.member("token");
    // Checked before any other member is read. The empty Handled returned here has the default
    // outcome Refused and no reply. The comparison takes constant time so that its duration does
    // not tell how much of a guess was right.
    if (!token || token->kind != JsonKind::String || !equal_in_constant_time(token->string_value, token_)) return {};

    // Events come before calls: a message that has both an event and a method is treated as an
    // event and gets no reply.
    if (const JsonChild* event = call.member("event"); event && event->kind == JsonKind::String) {
        Handled handled{Handled::Outcome::Event, std::nullopt, {}, event->string_value, {}, nullptr};
        if (const JsonChild* detail = call.member("detail"); detail && detail->kind == JsonKind::String)
            handled.detail = detail->string_value;
        return handled;
    }
    const JsonChild* id = call.member("id");
    // The id is kept as the exact text the page sent, so a number goes back as a number. A call
    // without one is answered with the id null.
    const std::string id_json = id ? std::string(call.slice(*id)) : "null";
    if (const JsonChild* method = call.member("method"); method && method->kind == JsonKind::String) {
        // Dialog and spelling calls are absent from methods(), so they have to be caught before
        // answer(), which would report them as unknown.
        if (DIALOG_METHODS.count(method->string_value)) return dialog_call(call, method->string_value, id_json);
        if (method->string_value == "set_spelling" || method->string_value == "setSpelling") return spelling_call(call, id_json);
    }
    return {Handled::Outcome::Answered, reply(id_json, answer(call)), {}, {}, {}, nullptr};
}

Handled Bridge::spelling_call(const JsonText& call, const std::string& id_json) {
    const JsonChild* params = call.member("params");
    std::string lang;
    if (params && params->kind == JsonKind::Array && params->elements.size() == 1) {
        const auto [begin, end] = params->elements[0];
        try {
            // The element is a begin and end offset into the message, still in JSON form. Parsing
            // the slice again removes the quotes and resolves escapes, so "ru" with its quotes
            // becomes the bare ru compared below.
            const JsonText value = parse_json(call.text.substr(begin, end - begin));
            if (value.kind == JsonKind::String) lang = value.string_value;
        } catch (const std::exception&) {
        }
    }
    // A missing, surplus, non-string or unreadable argument leaves `lang` empty, so those cases
    // end in this refusal too.
    if (lang != "ru" && lang != "en" && lang != "ru+en" && lang != "off")
        return {Handled::Outcome::Answered,
                reply(id_json, ResultRecord::failure("set_spelling takes \"ru\", \"en\", \"ru+en\" or \"off\"")), {},
                {}, {}, nullptr};
    // Has both a reply and an event, unlike the events the page posts itself: the page's promise
    // needs an answer, and the window needs the language.
    return {Handled::Outcome::Event, reply(id_json, ResultRecord::outcome(true)), {}, SPELLING_EVENT, lang, nullptr};
}

Handled Bridge::dialog_call(const JsonText& call, std::string_view method, const std::string& id_json) {
    auto answered = [&id_json](const ResultRecord& record) {
        return Handled{Handled::Outcome::Answered, reply(id_json, record), {}, {}, {}, nullptr};
    };
    const JsonChild* params = call.member("params");
    if (params && params->kind != JsonKind::Array) return answered(ResultRecord::failure("params must be an array"));
    const std::size_t given = params ? params->elements.size() : 0;
    const std::size_t arity = DIALOG_METHODS.find(method)->second;
    // The argument checks come before the open-dialog flag is taken, so a malformed call can be
    // refused without having to release it.
    if (given != arity)
        return answered(ResultRecord::failure(std::string(method) + " takes " + std::to_string(arity) +
                                              " argument(s), " + std::to_string(given) + " given"));
    // One dialog at a time: the page can't stack them behind each other.
    if (dialog_open_.exchange(true)) return answered(ResultRecord::failure(DIALOG_OPEN_ERROR));
    // The flag is held from here on. A return that hands out no dialog has to clear it, or later
    // dialog calls would keep being refused.
    auto dialog = std::make_shared<DialogCall>();
    dialog->id_json = id_json;
    dialog->lang = api_.page_language();
    if (method == "choose_backup_folder" || method == "chooseBackupFolder") dialog->kind = DialogCall::Kind::Folder;
    if (method == "import_folder" || method == "importFolder") dialog->kind = DialogCall::Kind::OpenFolder;
    // Among the dialog methods, three arguments mark the export call. Another one with three would
    // be taken for an export here.
    if (arity == 3) {
        auto arg = [&](std::size_t i) {
            const auto [begin, end] = params->elements[i];
            return std::string_view(call.text).substr(begin, end - begin);
        };
        dialog->kind = DialogCall::Kind::Save;
        std::optional<PreparedExport> prepared;
        const ResultRecord record = api_.prepare_export(arg(0), arg(1), arg(2), prepared);
        // No prepared export means there is nothing to ask a file name for: the record is the
        // answer, and the flag is released because finish_dialog() will not run for this call.
        if (!prepared) {
            dialog_open_ = false;
            return answered(record);
        }
        dialog->prepared = std::move(*prepared);
    }
    // There is no reply yet; the page's promise stays pending until finish_dialog() answers with
    // the id stored in the dialog.
    return {Handled::Outcome::Dialog, std::nullopt, {}, {}, {}, std::move(dialog)};
}

std::string Bridge::finish_dialog(const DialogCall& call, const std::vector<std::filesystem::path>& chosen) {
    ResultRecord record;
    try {
        // An empty choice counts as a cancel for every kind of dialog, so the branches below can
        // use front() freely.
        if (chosen.empty()) {
            record = ResultRecord::outcome(false);
            record.more = "\"cancelled\": true";
        } else if (call.kind == DialogCall::Kind::Save) {
            record = api_.write_export(call.prepared, chosen.front());
        } else if (call.kind == DialogCall::Kind::Folder) {
            record = api_.set_second_folder(chosen.front());
        } else if (call.kind == DialogCall::Kind::OpenFolder) {
            record = api_.import_files({chosen.front()});
        } else {
            record = api_.import_files(chosen);
        }
    } catch (const std::exception& e) {
        record = ResultRecord::failure(std::string("Error: ") + e.what());
    }
    // Reached after success, cancel and a caught exception alike. Since it follows the file work,
    // a new dialog is still refused while the chosen files are being written or read.
    dialog_open_ = false;
    return reply(call.id_json, record);
}

ResultRecord Bridge::answer(const JsonText& call) {
    try {
        const JsonChild* method = call.member("method");
        if (!method || method->kind != JsonKind::String) return ResultRecord::failure("the call names no method");
        const auto found = methods().find(method->string_value);
        if (found == methods().end()) return ResultRecord::failure("unknown host method: " + method->string_value);

        const JsonChild* params = call.member("params");
        if (params && params->kind != JsonKind::Array) return ResultRecord::failure("params must be an array");
        // The arguments as the message's own reading of them found them: no second pass.
        Args args;
        if (params)
            for (const auto& [begin, end] : params->elements)
                args.push_back(std::string_view(call.text).substr(begin, end - begin));
        // Guards the unchecked indexing in the table's lambdas: save_store with one argument ends
        // here with "save_store takes 2 argument(s), 1 given".
        if (args.size() != found->second.arity)
            return ResultRecord::failure(found->first + " takes " + std::to_string(found->second.arity) +
                                         " argument(s), " + std::to_string(args.size()) + " given");
        return found->second.call(api_, args);
    } catch (const std::exception& e) {
        return ResultRecord::failure(std::string("Error: ") + e.what());
    }
}

// A message that is not valid JSON can't be trusted as a call, but when it
// carries the page's token the page is waiting for an answer: it gets an error.
Handled Bridge::handle_unreadable(std::string_view message, const std::string& reason) {
    bool from_page = false;
    std::optional<std::string> id_json;
    for (const LeadingMember& member : leading_members(message)) {
        if (member.key == "token" && member.kind == JsonKind::String) from_page = equal_in_constant_time(member.value, token_);
        else if (member.key == "id" && member.kind == JsonKind::Number) id_json = member.value;
    }
    // Decided after the loop, so the token and id may come in either order.
    if (!from_page) return {};
    Handled handled{Handled::Outcome::Unreadable, std::nullopt, reason, {}, {}, nullptr};
    // The id goes into the reply unquoted, which is why the loop accepts a number only. Without an
    // id there is no reply, but the reason still reaches the caller.
    if (id_json) handled.reply = reply(*id_json, ResultRecord::failure("the call could not be read: " + reason));
    return handled;
}

std::string new_bridge_token() {
    // 16 bytes are 128 random bits, written as 32 hex digits.
    const std::string bytes = random_bytes(16);
    return hex_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string bridge_script(std::string_view channel, std::string_view token) {
    std::string names = "[";
    for (const std::string& name : Bridge::method_names()) {
        // The opening bracket already counts as one character, so the first name gets no comma
        // before it.
        if (names.size() > 1) names += ", ";
        append_json_string(names, name);
    }
    names += "]";

    // The script does nothing in a subframe or where `host` already exists. A pending entry is
    // deleted before its promise settles, so a second reply with the same id is ignored. On
    // closing, with 5 keys sent and 3 seen it looks again every 5 ms until the count reaches 5;
    // with -1 it waits for 80 ms without input, counted from its own start at the earliest. Either
    // wait ends after 3000 ms.
    std::string script = R"JS((function () {
  "use strict";
  if (window.top !== window || window.host) return;
  var channel = window[CHANNEL];
  if (!channel || typeof channel.postMessage !== "function") return;
  var token = TOKEN;
  var nextId = 1;
  var pending = new Map();
  var reply = function (text) {
    var message = JSON.parse(text);
    var settle = pending.get(message.id);
    if (!settle) return;
    pending.delete(message.id);
    settle(message.result);
  };
  var call = function (method, params) {
    return new Promise(function (resolve) {
      var id = nextId++;
      pending.set(id, resolve);
      var text = JSON.stringify({ token: token, id: id, method: method, params: params });
      // The engine's page-side part of the bridge carries the text as bytes, when it is there.
      if (typeof window.__orvendaSend === "function") window.__orvendaSend(text);
      else channel.postMessage(text);
    });
  };
  var host = {};
  NAMES.forEach(function (name) {
    host[name] = function () { return call(name, Array.prototype.slice.call(arguments)); };
  });
  var notify = function (event, detail) {
    var text = JSON.stringify({ token: token, event: event, detail: detail });
    if (typeof window.__orvendaSend === "function") window.__orvendaSend(text);
    else channel.postMessage(text);
  };
  // Keys reach the page one at a time, after the one before was handled; a
  // request from the host overtakes those still on their way. Before the page
  // saves for the close, it lets them arrive: until it has seen as many keys
  // (modifiers aside) as the host handed on, when the host can tell, or no key
  // has come for a moment, when it can't; and never for more than 3 s.
  var keysSeen = 0;
  var lastInput = 0;
  var MODIFIERS = ["Alt", "AltGraph", "CapsLock", "Control", "Fn", "FnLock", "Hyper", "Meta", "NumLock", "OS",
    "ScrollLock", "Shift", "Super", "Symbol", "SymbolLock"];
  document.addEventListener("keydown", function (event) {
    if (MODIFIERS.indexOf(event.key) < 0) keysSeen++;
    lastInput = performance.now();
  }, true);
  document.addEventListener("input", function () { lastInput = performance.now(); }, true);
  var settled = function (keysSent) {
    var started = performance.now();
    return new Promise(function (resolve) {
      var check = function () {
        var now = performance.now();
        var caughtUp = keysSent >= 0 ? keysSeen >= keysSent : now - Math.max(lastInput, started) >= 80;
        if (caughtUp || now - started >= 3000) resolve();
        else setTimeout(check, 5);
      };
      check();
    });
  };
  var close = function (keysSent) {
    settled(typeof keysSent === "number" ? keysSent : -1).then(function () {
      notify("close-settled", "");
      var hook = window.orvendaBeforeClose;
      if (typeof hook !== "function") { notify("close-ready", "no-hook"); return; }
      return Promise.resolve().then(function () { return hook(); }).then(function (saved) {
        notify("close-ready", saved === false ? "not-saved" : "saved");
      }, function (error) { notify("close-ready", "failed: " + error); });
    });
  };
  Object.defineProperty(window, "__orvendaReply", { value: reply });
  Object.defineProperty(window, "__orvendaClose", { value: close });
  Object.defineProperty(window, "host", { value: Object.freeze(host), enumerable: true });
})();
)JS";
    // Replaces the first occurrence and no other, so a marker word must not appear earlier in the
    // script, not even in a comment.
    auto replace = [&script](std::string_view marker, const std::string& value) {
        script.replace(script.find(marker), marker.size(), value);
    };
    // Quoting turns the channel and token into JavaScript string literals; `names` is already an
    // array literal and goes in as it is.
    replace("CHANNEL", json_quote(channel));
    replace("TOKEN", json_quote(token));
    replace("NAMES", names);
    return script;
}

std::string close_script(long long keys_sent) {
    // The test before the call makes this a no-op in a page where the bridge script has not
    // defined the function. For 12 keys the call ends in (12);.
    return "window.__orvendaClose && window.__orvendaClose(" + std::to_string(keys_sent) + ");";
}

std::string reply_script(std::string_view reply) {
    // Sized once: the reply may carry every note, and a grown buffer would
    // leave a copy behind.
    static constexpr std::string_view HEAD = "window.__orvendaReply(";
    std::string script;
    // The 2 is for the closing parenthesis and semicolon appended last.
    script.reserve(HEAD.size() + json_string_size(reply) + 2);
    script += HEAD;
    append_json_string(script, reply);
    script += ");";
    return script;
}

}  // namespace orvenda
