// The page's file calls as the window makes them, through the bridge: files
// dropped on the window, and exports and imports whose files are named in any
// script (on Windows too, where such names must stay wide all the way).
#include "bridge.hpp"
#include "file_exchange.hpp"
#include "import_parts.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvenda;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* TOKEN = "0123456789abcdef0123456789abcdef";

class ApiFiles : public test_support::TempHome {
protected:
    json result(const std::string& method, const json& params) {
        const json message = {{"token", TOKEN}, {"id", 1}, {"method", method}, {"params", params}};
        ::testing::internal::CaptureStdout();
        const std::optional<std::string> reply = bridge.handle(message.dump()).reply;
        ::testing::internal::GetCapturedStdout();
        return reply ? json::parse(*reply)["result"] : json("no reply");
    }
    // An import started, read to its end.
    json imported(const json& start) {
        return test_support::whole_import(start, [&](const json& id) { return result("importNext", json::array({id})); });
    }

    Api api;
    Bridge bridge{api, TOKEN};
};

}  // namespace

// An empty file among those dropped is named in the summary; the others are read.
TEST_F(ApiFiles, ADropWithAnEmptyFileReadsTheRest) {
    struct Case {
        const char* what;
        json dropped;
        json reply;
    };
    const json dropped_md = {{"name", "d.md"}, {"data", "IyBkcm9wcGVk"}};  // "# dropped"
    const json read_md = {{"name", "d.md"}, {"text", "# dropped"}};
    const std::vector<Case> cases = {
        {"an empty note file first", {{{"name", "empty.md"}, {"data", ""}}, dropped_md},
         {{"success", true}, {"files", {read_md}}, {"skipped", {{{"name", "empty.md"}, {"reason", "empty"}}}}}},
        {"an empty zip last", {dropped_md, {{"name", "notes.zip"}, {"data", ""}}},
         {{"success", true}, {"files", {read_md}}, {"skipped", {{{"name", "notes.zip"}, {"reason", "empty"}}}}}},
        {"only empty files", {{{"name", "a.txt"}, {"data", ""}}, {{"name", "b.json"}, {"data", ""}}},
         {{"success", true}, {"files", json::array()},
          {"skipped", {{{"name", "a.txt"}, {"reason", "empty"}}, {{"name", "b.json"}, {"reason", "empty"}}}}}},
        {"data that is not base64 still refuses the drop", {dropped_md, {{"name", "x.md"}, {"data", "!!!!"}}},
         {{"success", false}, {"error", "the data of x.md is not base64"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(imported(result("readDroppedFiles", json::array({c.dropped}))), c.reply);
    }
}

// Names in two scripts and an emoji, which no Windows code page holds all of:
// the Save dialog's choice is written under its own name and the reply names
// it; the files picked in the Open dialog are read and named as they are,
// inside a zip too.
TEST_F(ApiFiles, ExportsAndImportsKeepNamesInAnyScript) {
    const json doc = {{"settings", {{"lang", "en"}}}, {"notes", {{{"title", "Заметка メモ 📝"}, {"body", "текст"}}}}};
    struct Case {
        const char* kind;
        std::string typed;  // in the Save dialog
        std::string written;
    };
    const std::vector<Case> cases = {
        {"markdown-zip", "Заметки メモ 📝", "Заметки メモ 📝.zip"},
        {"json", "Копия バックアップ 🗄.json", "Копия バックアップ 🗄.json"},
        {"markdown", "Заметка メモ 📝", "Заметка メモ 📝.md"},
        {"text", "Текст テキスト ✍️", "Текст テキスト ✍️.txt"},
    };
    std::vector<fs::path> written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const json content = std::string(c.kind) == "markdown" || std::string(c.kind) == "text" ? doc["notes"][0] : doc;
        const json message = {{"token", TOKEN}, {"id", 2}, {"method", "exportFile"}, {"params", {c.kind, "offered", content}}};
        const Handled handled = bridge.handle(message.dump());
        ASSERT_EQ(handled.outcome, Handled::Outcome::Dialog);
        const ExportTarget target = export_target(home_ / test_support::utf8_path(c.typed), handled.dialog->prepared.kind);
        ASSERT_FALSE(target.ask_to_replace);
        ::testing::internal::CaptureStdout();
        const json reply = json::parse(bridge.finish_dialog(*handled.dialog, {target.path}));
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(reply["result"], json({{"success", true}, {"name", c.written}}));
        written.push_back(home_ / test_support::utf8_path(c.written));
        EXPECT_EQ(test_support::read_file(written.back()), export_bytes(*export_kind_named(c.kind), content.dump()));
    }

    const json message = {{"token", TOKEN}, {"id", 3}, {"method", "importFiles"}, {"params", json::array()}};
    const Handled handled = bridge.handle(message.dump());
    ASSERT_EQ(handled.outcome, Handled::Outcome::Dialog);
    ::testing::internal::CaptureStdout();
    const json started = json::parse(bridge.finish_dialog(*handled.dialog, written))["result"];
    ::testing::internal::GetCapturedStdout();
    const json reply = {{"result", imported(started)}};
    std::vector<std::string> names;
    for (const json& file : reply["result"]["files"]) names.push_back(file["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Заметки メモ 📝.zip/Заметка メモ 📝.md", "Копия バックアップ 🗄.json",
                                               "Заметка メモ 📝.md", "Текст テキスト ✍️.txt"}));
    EXPECT_EQ(reply["result"]["skipped"], json::array());
}

// An import comes in parts, each asked for by its id, until the last says it
// is done; a cancel, a newer import, a lock or a failure ends it, and its id
// then names nothing.
TEST_F(ApiFiles, AnImportComesInPartsUntilItIsDoneOrEnded) {
    std::vector<fs::path> files;
    for (const char* name : {"a.md", "b.md", "c.md"}) {
        files.push_back(home_ / name);
        test_support::write_file(files.back(), std::string("# ") + name);
    }
    api.set_import_step({1, std::chrono::milliseconds(0), 2000});  // one file a part
    const auto start = [&](const std::vector<fs::path>& chosen) {
        const Handled handled = bridge.handle(json({{"token", TOKEN}, {"id", 1}, {"method", "importFiles"},
                                                    {"params", json::array()}}).dump());
        ::testing::internal::CaptureStdout();
        const json reply = json::parse(bridge.finish_dialog(*handled.dialog, chosen))["result"];
        ::testing::internal::GetCapturedStdout();
        return reply;
    };
    const json none = {{"success", false}, {"error", NO_IMPORT_ERROR}};

    const json first = start(files);
    EXPECT_EQ(first, json({{"success", true}, {"import", 1}, {"bytes", 18}}));
    const json part = result("importNext", {1});
    EXPECT_EQ(part, json({{"success", true}, {"files", {{{"name", "a.md"}, {"text", "# a.md"}, {"modified", part["files"][0]["modified"]}}}},
                          {"skipped", json::array()}, {"ended", {"a.md"}}, {"read", 6}, {"bytes", 18}, {"done", false}}));
    EXPECT_EQ(result("importNext", {2}), none) << "an id of no import";
    EXPECT_EQ(result("importNext", {"1"}), none) << "an id is a number";
    EXPECT_EQ(result("import_next", {1})["files"][0]["name"], "b.md");
    const json last = result("importNext", {1});
    EXPECT_EQ(last["files"][0]["name"], "c.md");
    EXPECT_EQ(last["done"], true);
    EXPECT_EQ(last["read"], 18);
    EXPECT_EQ(result("importNext", {1}), none) << "done: over";

    EXPECT_EQ(start(files)["import"], 2);
    EXPECT_EQ(result("cancelImport", {2}), json({{"success", true}}));
    EXPECT_EQ(result("importNext", {2}), none) << "cancelled";
    EXPECT_EQ(result("cancel_import", {2}), json({{"success", true}})) << "a cancel after the end changes nothing";

    EXPECT_EQ(start(files)["import"], 3);
    EXPECT_EQ(start(files)["import"], 4);
    EXPECT_EQ(result("importNext", {3}), none) << "replaced by a newer import";
    EXPECT_EQ(result("importNext", {4})["success"], true);
    EXPECT_EQ(result("lock", json::array()), json({{"success", true}}));
    EXPECT_EQ(result("importNext", {4}), none) << "a lock ends it";

    EXPECT_EQ(start(files)["import"], 5);
    fs::remove(files[1]);
    EXPECT_EQ(result("importNext", {5})["success"], true);
    EXPECT_EQ(result("importNext", {5}), json({{"success", false}, {"error", "can't open b.md"}})) << "a file gone since";
    EXPECT_EQ(result("importNext", {5}), none) << "a failure ends it";

    // Refused whole before anything is read.
    test_support::write_file(home_ / "climb.zip", make_zip({{"../x.md", "x", 0}}));
    EXPECT_EQ(start({files[0], home_ / "climb.zip"}),
              json({{"success", false}, {"error", "climb.zip: the zip file names a path outside the archive: ../x.md"}}));
    // The reason names files as the summary does, without invisible characters: no
    // bidi control makes "evil\u202Egpj.zip" read as "evilpiz.jpg".
    const fs::path evil = home_ / test_support::utf8_path("evil\u202Egpj.zip");
    fs::copy_file(home_ / "climb.zip", evil);
    EXPECT_EQ(start({evil}),
              json({{"success", false}, {"error", "evilgpj.zip: the zip file names a path outside the archive: ../x.md"}}));
    test_support::write_file(home_ / "evil.zip", make_zip({{"a.md", "a", 0}, {"\u202Edm.x/../../x.md", "x", 0}}));
    EXPECT_EQ(start({home_ / "evil.zip"}),
              json({{"success", false}, {"error", "evil.zip: the zip file names a path outside the archive: dm.x/../../x.md"}}));
}
