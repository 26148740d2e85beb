/*
 * Sends a real Bridge over a real Api the JSON messages a page would send, and checks the replies,
 * the refusals and what ends up in the store. The fixture's call adds token and id, passes the
 * message to handle and parses the reply; result keeps only the answer, and imported reads a
 * started import to its end. Calls within a test share one Api, so a saved document, a pending
 * drop or an open dialog carries over to later lines and their order matters. Tests that look at
 * the outcome itself call handle directly. The scripts and tokens are checked without the fixture.
 */
#include "bridge.hpp"
#include "file_exchange.hpp"
#include "json_text.hpp"
#include "shortcuts.hpp"
#include "import_parts.hpp"
#include "storage.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvenda;
using nlohmann::json;

namespace {

constexpr const char* TOKEN = "0123456789abcdef0123456789abcdef";

class BridgeTest : public orvenda::test_support::TempHome {
protected:
    // Sends one call as the page would and returns the parsed reply.
    json call(const json& id, const std::string& method, const json& params) {
        // A list of pairs that each start with a string becomes a JSON object, while params such
        // as {"1", DOC} become an array.
        const json message = {{"token", TOKEN}, {"id", id}, {"method", method}, {"params", params}};
        ::testing::internal::CaptureStdout();
        // What the host prints is swallowed here. Googletest allows one stdout capture at a time,
        // so call and result must not be used while a test has its own capture open.
        const std::optional<std::string> reply = bridge.handle(message.dump()).reply;
        ::testing::internal::GetCapturedStdout();
        // Reached by a refusal and also by a dialog call, which has no reply yet. Indexing this
        // plain string with "result" throws, so a test that goes through result fails at once
        // instead of comparing with a null.
        if (!reply) return "refused";
        return json::parse(*reply);
    }
    json result(const std::string& method, const json& params = json::array()) {
        return call(7, method, params)["result"];
    }
    // An import started, read to its end.
    json imported(const json& start) {
        // The start answer doesn't hold the files yet. The helper is given this callback to ask
        // for the rest, and json::array keeps the id wrapped as the one argument of import_next.
        return orvenda::test_support::whole_import(start, [&](const json& id) { return result("import_next", json::array({id})); });
    }

    // Declared before the bridge because members are built in this order and the bridge is
    // constructed from it. Tests also call it directly, and the bridge sees the effect.
    Api api;
    Bridge bridge{api, TOKEN};
};

// The title holds a quote and a closing bracket that would end a string and a call if it were ever
// pasted into script unescaped. has_pin is true to fit the PIN "1" it is saved under.
const json DOC = {{"settings", {{"has_pin", true}}}, {"notes", {{{"title", "\"); alert(1); (\""}}}}};

}  // namespace

TEST_F(BridgeTest, EveryMethodAnswersUnderBothNames) {
    // Nothing has been saved yet, so there is no PIN to report. This has to come before the saves
    // below.
    EXPECT_EQ(result("checkMeta"), json({{"has_pin", false}, {"platform", HOST_PLATFORM}}));
    EXPECT_EQ(result("check_meta"), json({{"has_pin", false}, {"platform", HOST_PLATFORM}}));
    // With no store on disk, unlock succeeds with a default document whose language is "ru".
    const json unlocked = result("unlock", {"1"});
    EXPECT_EQ(unlocked["success"], true);
    EXPECT_EQ(unlocked["data"]["settings"]["lang"], "ru");
    EXPECT_EQ(result("saveStore", {"1", DOC}), json({{"success", true}}));
    EXPECT_EQ(result("save_store", {"1", DOC}), json({{"success", true}}));
    EXPECT_EQ(result("unlock", {"1"})["data"], DOC);  // note text stays text
    // The store now exists under PIN "1", so another PIN is answered with an error record and not
    // with a fresh default document.
    EXPECT_EQ(result("unlock", {"2"}), json({{"success", false}, {"error", "Invalid PIN or corrupted data"}}));
    // On Windows this would write real shortcuts (windows_process_test.cpp uses a stand-in).
    if (!SHORTCUTS_SUPPORTED) {
        const json shortcuts = {{"success", false}, {"error", "Shortcuts creation is supported on Windows"}};
        EXPECT_EQ(result("createShortcuts"), shortcuts);
        EXPECT_EQ(result("create_shortcuts"), shortcuts);
    }
    EXPECT_EQ(result("resetData"), json({{"success", true}}));
    // The second reset finds the store already gone and still reports success.
    EXPECT_EQ(result("reset_data"), json({{"success", true}}));
    EXPECT_FALSE(storage_exists());
}

TEST_F(BridgeTest, RepliesCarryTheCallersId) {
    // 123456789012 doesn't fit in 32 bits, so an id squeezed into an int would come back changed.
    // A text and a null have to return with their type intact as well.
    for (const json& id : {json(1), json(123456789012), json("abc"), json(nullptr)}) {
        const json reply = call(id, "checkMeta", json::array());
        EXPECT_EQ(reply["id"], id);
        EXPECT_EQ(reply["result"], json({{"has_pin", false}, {"platform", HOST_PLATFORM}}));
    }
}

TEST_F(BridgeTest, MalformedCallsGetAnErrorRecordAndChangeNothing) {
    // Stored first so that the unlock after the loop can prove that none of the bad calls
    // overwrote it.
    ASSERT_EQ(result("saveStore", {"1", DOC})["success"], true);
    // Errors quote the name as the page spelled it, with the count wanted and the count given:
    // {"1"} for saveStore gives 2 and 1. "session" is a member of Api, yet the page can't reach
    // it, and "constructor" is a name that JavaScript objects inherit.
    const struct {
        std::string method;
        json params;
        std::string error;
    } cases[] = {
        {"saveStore", {"1"}, "saveStore takes 2 argument(s), 1 given"},
        {"saveStore", {"1", DOC, 3}, "saveStore takes 2 argument(s), 3 given"},
        {"unlock", json::array(), "unlock takes 1 argument(s), 0 given"},
        {"checkMeta", {1}, "checkMeta takes 0 argument(s), 1 given"},
        {"saveStore", {1, DOC}, "the PIN must be a text"},
        {"saveStore", {"1", {1, 2}}, "the notes document must be a JSON object"},
        {"unlock", {json::object()}, "Error: the PIN must be a text"},
        {"constructor", json::array(), "unknown host method: constructor"},
        {"session", json::array(), "unknown host method: session"},
        {"saveStore", "not an array", "params must be an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.params.dump());
        // Compares the whole record, so an extra field would fail too. A malformed call is still
        // answered, unlike one without the token.
        EXPECT_EQ(result(c.method, c.params), json({{"success", false}, {"error", c.error}}));
    }
    EXPECT_EQ(result("unlock", {"1"})["data"], DOC);
}

TEST_F(BridgeTest, MessagesWithoutTheTokenAreRefused) {
    // The calls ask for resetData, so one that got through would remove the store checked at the
    // end. The token is tried absent, wrong, as a number and with one character too many, 33
    // instead of 32, which a comparison of the beginning alone would accept.
    const std::vector<std::string> messages = {
        R"({"id": 1, "method": "resetData", "params": []})",
        R"({"id": 1, "method": "resetData", "params": [], "token": "wrong"})",
        R"({"id": 1, "method": "resetData", "params": [], "token": 0})",
        std::string(R"({"id": 1, "method": "resetData", "params": [], "token": ")") + TOKEN + "x\"}",
        "not json at all",
        "[]",
        "",
    };
    ASSERT_EQ(result("saveStore", {"1", DOC})["success"], true);
    for (const std::string& message : messages) {
        // Goes to handle directly, since call would add the right token.
        const Handled handled = bridge.handle(message);
        EXPECT_EQ(handled.outcome, Handled::Outcome::Refused) << message;
        EXPECT_FALSE(handled.reply) << message;
    }
    EXPECT_TRUE(storage_exists());
}

// A page message the host can't read still settles the page's call, so that a
// save never waits forever; without the page's token it stays unanswered.
TEST_F(BridgeTest, UnreadableMessagesFromThePageGetAnErrorReply) {
    // Kept as a piece of text because these messages are broken JSON, which a json object could
    // not produce. It is 43 characters long, which the byte positions below depend on.
    const std::string token = std::string("\"token\": \"") + TOKEN + "\"";
    // The token counts only when it can be read before the broken spot: id 7 has it after the bad
    // escape and is refused. Positions count from zero. The message for id 6 is 89 bytes long, so
    // its error at byte 89 is the end of the text; in the one for id 4, byte 105 is the backslash
    // of the lone surrogate. Changing the length of the token or of a method name moves both.
    const struct {
        std::string message;
        Handled::Outcome outcome;
        std::string reply;
    } cases[] = {
        {"{" + token + R"(, "id": 4, "method": "saveStore", "params": ["", {"notes": ["\ud83d"]}]})",
         Handled::Outcome::Unreadable,
         R"x({"id": 4, "result": {"success": false, "error": "the call could not be read: Invalid JSON: The surrogate )x"
         R"x(pair in string is invalid. (at byte 105)"}})x"},
        {"{" + token + R"(, "id": 5, "method": "unlock", "params": ["\udc00x"]})", Handled::Outcome::Unreadable,
         R"({"id": 5, "result": {"success": false, "error": "the call could not be read: Invalid JSON: a \\u escape )"
         R"(stands for a lone surrogate"}})"},
        {"{" + token + R"(, "id": 6, "method": "saveStore", "params": [)", Handled::Outcome::Unreadable,
         R"x({"id": 6, "result": {"success": false, "error": "the call could not be read: Invalid JSON: Invalid value. )x"
         R"x((at byte 89)"}})x"},
        {"{" + token + R"(, "id": "x\ud83d", "method": "resetData"})", Handled::Outcome::Unreadable, ""},  // no usable id
        {R"({"id": 7, "method": "resetData", "params": ["\ud83d"], )" + token + "}", Handled::Outcome::Refused, ""},
        {R"({"token": "wrong", "id": 8, "params": ["\ud83d"]})", Handled::Outcome::Refused, ""},
    };
    ASSERT_EQ(result("saveStore", {"1", DOC})["success"], true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Handled handled = bridge.handle(c.message);
        EXPECT_EQ(handled.outcome, c.outcome);
        // The replies are compared as text, spacing included. A missing reply counts as "", which
        // fits the refusals and the message whose id can't be used.
        EXPECT_EQ(handled.reply.value_or(""), c.reply);
        // The problem is told to the host even when there is no id to send a reply to.
        if (c.outcome == Handled::Outcome::Unreadable) {
            EXPECT_FALSE(handled.problem.empty());
        }
    }
    EXPECT_EQ(result("unlock", {"1"})["data"], DOC);  // nothing was called
}

// export_file and import_files wait for the window's file dialog: the page
// gets its answer only once the dialog has closed, and a second dialog call
// meanwhile is refused rather than stacked.
TEST_F(BridgeTest, FileDialogCallsWaitForTheDialogOneAtATime) {
    // Returns the whole Handled, because an opened dialog shows in its outcome and not in a reply.
    auto send = [this](const std::string& method, const json& params) {
        const json message = {{"token", TOKEN}, {"id", 9}, {"method", method}, {"params", params}};
        return bridge.handle(message.dump());
    };
    // Plays the window's part once the dialog closes. The call's own DialogCall goes back with the
    // chosen paths, and the reply must carry the id 9 of the message that opened it. Only valid
    // for a Handled whose outcome is Dialog, as the optional is dereferenced.
    auto finish = [this](const Handled& handled, const std::vector<std::filesystem::path>& chosen) {
        ::testing::internal::CaptureStdout();
        const json reply = json::parse(bridge.finish_dialog(*handled.dialog, chosen));
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(reply["id"], 9);
        return reply["result"];
    };
    const json doc = {{"settings", {{"lang", "en"}}}, {"notes", {{{"title", "Plan"}, {"body", "text"}}}}};

    const Handled exporting = send("exportFile", {"markdown-zip", "My notes", doc});
    ASSERT_EQ(exporting.outcome, Handled::Outcome::Dialog);
    EXPECT_FALSE(exporting.reply);
    EXPECT_EQ(exporting.dialog->kind, DialogCall::Kind::Save);
    // The suggested name is the title sent by the page with the extension of the export kind
    // added.
    EXPECT_EQ(exporting.dialog->prepared.file_name, "My notes.zip");
    // Both calls are well formed, so the open dialog is the only reason left to turn them down.
    // They are answered at once and leave the first dialog waiting.
    for (const auto& [method, params] : std::vector<std::pair<std::string, json>>{
             {"import_files", json::array()}, {"export_file", {"text", "x", "y"}}}) {
        const Handled refused = send(method, params);
        EXPECT_EQ(refused.outcome, Handled::Outcome::Answered);
        EXPECT_EQ(json::parse(*refused.reply)["result"], json({{"success", false}, {"error", DIALOG_OPEN_ERROR}}));
    }
    const std::filesystem::path target = home_ / "My notes.zip";
    EXPECT_EQ(finish(exporting, {target}), json({{"success", true}, {"name", "My notes.zip"}}));
    // Exports the same document a second time to compare, so this holds only while export_bytes
    // gives equal bytes for equal input.
    EXPECT_EQ(test_support::read_file(target), export_bytes(ExportKind::MarkdownZip, doc.dump()));
#ifndef _WIN32
    // An exported file is readable and writable by its owner alone.
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif

    // Refused before any dialog: the next call may open one.
    EXPECT_EQ(json::parse(*send("export_file", {"pdf", "x", "y"}).reply)["result"],
              json({{"success", false}, {"error", "unknown kind of export: pdf"}}));
    // Had the bad call before it left a dialog marked as open, this one would get
    // DIALOG_OPEN_ERROR instead of its own message.
    EXPECT_EQ(json::parse(*send("export_file", {"json", "x", {1, 2}}).reply)["result"],
              json({{"success", false}, {"error", "the notes document must be a JSON object"}}));
    EXPECT_EQ(json::parse(*send("importFiles", {1}).reply)["result"],
              json({{"success", false}, {"error", "importFiles takes 0 argument(s), 1 given"}}));

    const Handled cancelled = send("export_file", {"text", "note", "words"});
    ASSERT_EQ(cancelled.outcome, Handled::Outcome::Dialog);
    // An empty list of paths means the dialog was cancelled. The answer then has "cancelled" and
    // no error text, so the page can tell it from a failure.
    EXPECT_EQ(finish(cancelled, {}), json({{"success", false}, {"cancelled", true}}));

    test_support::write_file(home_ / "a.md", "# from disk");
    const Handled importing = send("import_files", json::array());
    ASSERT_EQ(importing.outcome, Handled::Outcome::Dialog);
    EXPECT_EQ(importing.dialog->kind, DialogCall::Kind::Open);
    // Closing the dialog only starts the import; imported then fetches the files through
    // import_next.
    json read = imported(finish(importing, {home_ / "a.md"}));
    EXPECT_TRUE(read["files"][0]["modified"].is_number()) << "the file's own time";
    // The file's time differs from run to run, so its type is checked and the field taken out
    // before the exact comparison.
    read["files"][0].erase("modified");
    EXPECT_EQ(read, json({{"success", true}, {"files", {{{"name", "a.md"}, {"text", "# from disk"}}}}, {"skipped", json::array()}}));

    // A write that fails says why, and frees the dialog too.
    const Handled failing = send("export_file", {"text", "note", "words"});
    // The parent folder doesn't exist, so the write fails after the dialog has closed. The next
    // line shows that the failure did not leave the dialog marked as open.
    EXPECT_EQ(finish(failing, {home_ / "no such folder" / "note.txt"})["success"], false);
    EXPECT_EQ(send("import_files", json::array()).outcome, Handled::Outcome::Dialog);
}

TEST_F(BridgeTest, DroppedFilesAndTheSpellingLanguage) {
    // The braces make one argument, a list with one file object. The data is base64: 12 characters
    // for the 9 bytes of "# dropped".
    const json dropped = imported(result("readDroppedFiles", {{{{"name", "d.md"}, {"data", "IyBkcm9wcGVk"}}}}));
    EXPECT_EQ(dropped, json({{"success", true}, {"files", {{{"name", "d.md"}, {"text", "# dropped"}}}},
                             {"skipped", json::array()}}));
    // The error comes with the start answer and names the file, so there is no import to read on.
    EXPECT_EQ(result("read_dropped_files", {{{{"name", "d.md"}, {"data", "not base64!"}}}}),
              json({{"success", false}, {"error", "the data of d.md is not base64"}}));

    // Files dragged from another program: those of the last drag, read once.
    test_support::write_file(home_ / "dropped.md", "# on disk");
    const json none = {{"success", false}, {"error", "no files were dropped on the window"}};
    EXPECT_EQ(result("importDropped"), none);
    // The window reports a drag in two steps, the paths first and then the drop, both with the
    // same number. The page never sends the paths itself.
    api.drag_passed(1, {home_ / "dropped.md"});
    api.drag_dropped(1);
    json from_disk = imported(result("import_dropped"));
    from_disk["files"][0].erase("modified");
    EXPECT_EQ(from_disk, json({{"success", true}, {"files", {{{"name", "dropped.md"}, {"text", "# on disk"}}}},
                               {"skipped", json::array()}}));
    EXPECT_EQ(result("importDropped"), none) << "each drop is read once";

    for (const char* lang : {"ru", "en", "ru+en", "off"}) {
        // Built by hand because result would hide the event. A spelling call gives both a reply
        // for the page and an event whose detail is the chosen value.
        const json message = {{"token", TOKEN}, {"id", 3}, {"method", "setSpelling"}, {"params", {lang}}};
        const Handled handled = bridge.handle(message.dump());
        EXPECT_EQ(handled.outcome, Handled::Outcome::Event);
        EXPECT_EQ(handled.event, SPELLING_EVENT);
        EXPECT_EQ(handled.detail, lang);
        EXPECT_EQ(json::parse(handled.reply.value()), json({{"id", 3}, {"result", {{"success", true}}}}));
    }
    // Values must match exactly: the reversed order, a dangling plus and capitals are turned down
    // just like an unknown language.
    for (const char* lang : {"de", "en+ru", "ru+", "RU", ""})
        EXPECT_EQ(result("set_spelling", {lang}),
                  json({{"success", false}, {"error", "set_spelling takes \"ru\", \"en\", \"ru+en\" or \"off\""}}))
            << lang;
}

TEST(BridgeScripts, ReplyIsAJsonStringLiteralNeverCode) {
    // In this raw string the backslashes are part of the reply, so the script has to escape them
    // again along with the quotes.
    const std::string reply = R"({"id": 1, "result": {"data": "\"); alert(1); (\"</script>\u2028"}})";
    const std::string script = reply_script(reply);
    // rfind with position 0 tests only the beginning of the text, and 0u means that it matches
    // there.
    EXPECT_EQ(script.rfind("window.__orvendaReply(\"", 0), 0u);
    // The argument is one JSON string whose value is the reply, unchanged.
    const std::string argument = script.substr(std::string("window.__orvendaReply(").size(),
                                               script.size() - std::string("window.__orvendaReply(").size() - 2);
    EXPECT_EQ(json::parse(argument).get<std::string>(), reply);
    EXPECT_EQ(script.substr(script.size() - 2), ");");
}

TEST(BridgeScripts, PageScriptNamesEveryMethodAndQuotesItsValues) {
    // Both values contain a quote, which would end the script's string early if they were inserted
    // as they are.
    const std::string script = bridge_script("chan\"nel", "tok\"en");
    EXPECT_NE(script.find(R"(window["chan\"nel"])"), std::string::npos);
    EXPECT_NE(script.find(R"(var token = "tok\"en";)"), std::string::npos);
    for (const std::string& name : Bridge::method_names()) EXPECT_NE(script.find('"' + name + '"'), std::string::npos);
    // A method name added or removed has to be counted here too.
    EXPECT_EQ(Bridge::method_names().size(), 39u);
}

TEST(BridgeTokens, AreFreshEachTime) {
    const std::string a = new_bridge_token();
    // The same length as TOKEN above.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, new_bridge_token());
}
