// Saved as changes or as whole documents, the same edits give the same store:
// the plain texts, opened by Python's cryptography, are byte for byte equal.
#include "api.hpp"
#include "json_text.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace orvenda;
namespace fs = std::filesystem;

namespace {

// Gives each way of saving a home folder of its own below the temporary one, so that the two
// stores can be opened and compared side by side. The store is found through HOME, which belongs
// to the whole process, so each call has to be wrapped in in_home.
class ChangesAgainstWholeSaves : public orvenda::test_support::TempHome {
protected:
    // The store's plain text in `home`, as the Python peer reads it.
    static std::string peer_plain_text(const fs::path& home, const std::string& pin) {
        // popen hands this line to a shell. The folder and the PIN stand in single quotes, which
        // keeps the space in a PIN such as "пин 1" within one argument, but neither may contain a
        // single quote itself.
        const std::string command = std::string(ORVENDA_PYTHON) + " " + ORVENDA_PEER_OPEN + " '" +
                                    (home / ".config" / "Orvenda").string() + "' '" + pin + "'";
        std::string text;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
        // A status of 0 means that the peer ran to its end and exited with 0. The command is shown
        // on failure, so that it can be run by hand.
        EXPECT_EQ(pclose(pipe), 0) << command;
        return text;
    }

    // Runs `call` with HOME pointing at `home`.
    template <class Call>
    auto in_home(const fs::path& home, Call call) {
        // HOME has to be set before the call and put back after it, or the next store access would
        // land in the wrong folder. The result is held in between, so the caller gets it once HOME
        // is back.
        setenv("HOME", home.c_str(), 1);
        ::testing::internal::CaptureStdout();
        auto result = call();
        ::testing::internal::GetCapturedStdout();
        setenv("HOME", home_.c_str(), 1);
        return result;
    }
};

}  // namespace

TEST_F(ChangesAgainstWholeSaves, GiveByteIdenticalStores) {
    const fs::path whole_home = home_ / "whole";
    const fs::path changes_home = home_ / "changes";
    fs::create_directories(whole_home);
    fs::create_directories(changes_home);
    // Two hosts, since each keeps its own held document from one edit to the next; a change set
    // makes sense only against the document its own host holds.
    Api whole;
    Api changes;
    // The host takes the PIN as JSON text, quotes included, while the Python peer further down
    // gets the bare characters.
    const std::string pin = json_quote("пин 1");
    // The "later" member is touched by none of the edits, so it has to come through each of them
    // unchanged.
    const std::string first = R"({"settings": {"lang": "ru", "theme": "light", "has_pin": true}, "notes": [)"
                              R"({"id": "a", "title": "Покупки", "body": "молоко\nхлеб", "pinned": false}, )"
                              R"({"id": "b", "title": "Идеи", "body": "", "pinned": true}], "later": {"x": 1}})";
    ASSERT_TRUE(in_home(whole_home, [&] { return whole.save_store(pin, first); }).success.value());
    // The changes side also begins with a whole save; the first change set builds on it with an
    // empty "base".
    ASSERT_TRUE(in_home(changes_home, [&] { return changes.save_store(pin, first); }).success.value());

    // Each edit: the whole document after it, and the same edit as changes.
    const struct {
        const char* what;
        const char* whole;
        // A change set names in "base" the label of the one before it, and lists the new notes in
        // order: ["keep", from, count] copies a run of the old notes, ["put", note] gives a new or
        // changed one. With a, b, c held, ["keep", 0, 1] and ["keep", 2, 1] give a, c, so b is
        // deleted; then ["keep", 1, 1] and ["keep", 0, 1] give c, a. Without "notes", as in the
        // settings edit, the old notes stay.
        const char* changes;
    } edits[] = {
        {"add",
         R"({"settings": {"lang": "ru", "theme": "light", "has_pin": true}, "notes": [{"id": "a", "title": "Покупки", )"
         R"("body": "молоко\nхлеб", "pinned": false}, {"id": "b", "title": "Идеи", "body": "", "pinned": true}, )"
         R"({"id": "c", "title": "Новая", "body": "😀 \"quoted\"", "pinned": false}], "later": {"x": 1}})",
         R"({"base": "", "label": "1", "notes": [["keep", 0, 2], ["put", {"id": "c", "title": "Новая", )"
         R"("body": "😀 \"quoted\"", "pinned": false}]]})"},
        {"change",
         R"({"settings": {"lang": "ru", "theme": "light", "has_pin": true}, "notes": [{"id": "a", "title": "Покупки", )"
         R"("body": "молоко\nхлеб\nсыр", "pinned": false}, {"id": "b", "title": "Идеи", "body": "", "pinned": true}, )"
         R"({"id": "c", "title": "Новая", "body": "😀 \"quoted\"", "pinned": false}], "later": {"x": 1}})",
         R"({"base": "1", "label": "2", "notes": [["put", {"id": "a", "title": "Покупки", "body": "молоко\nхлеб\nсыр", )"
         R"("pinned": false}], ["keep", 1, 2]]})"},
        {"delete",
         R"({"settings": {"lang": "ru", "theme": "light", "has_pin": true}, "notes": [{"id": "a", "title": "Покупки", )"
         R"("body": "молоко\nхлеб\nсыр", "pinned": false}, {"id": "c", "title": "Новая", "body": "😀 \"quoted\"", )"
         R"("pinned": false}], "later": {"x": 1}})",
         R"({"base": "2", "label": "3", "notes": [["keep", 0, 1], ["keep", 2, 1]]})"},
        {"reorder",
         R"({"settings": {"lang": "ru", "theme": "light", "has_pin": true}, "notes": [{"id": "c", "title": "Новая", )"
         R"("body": "😀 \"quoted\"", "pinned": false}, {"id": "a", "title": "Покупки", "body": "молоко\nхлеб\nсыр", )"
         R"("pinned": false}], "later": {"x": 1}})",
         R"({"base": "3", "label": "4", "notes": [["keep", 1, 1], ["keep", 0, 1]]})"},
        {"settings",
         R"({"settings": {"lang": "en", "theme": "dark", "has_pin": false, "auto_lock_minutes": 0}, "notes": [)"
         R"({"id": "c", "title": "Новая", "body": "😀 \"quoted\"", "pinned": false}, {"id": "a", "title": "Покупки", )"
         R"("body": "молоко\nхлеб\nсыр", "pinned": false}], "later": {"x": 1}})",
         R"({"base": "4", "label": "5", "members": {"settings": {"lang": "en", "theme": "dark", "has_pin": false, )"
         R"("auto_lock_minutes": 0}}})"},
    };
    // The edits build on each other, both in their labels and in their documents, so they cannot
    // be reordered or run alone.
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.what);
        ASSERT_TRUE(in_home(whole_home, [&] { return whole.save_store(pin, edit.whole); }).success.value());
        ASSERT_TRUE(in_home(changes_home, [&] { return changes.save_changes(pin, edit.changes); }).success.value());
        const std::string expected = peer_plain_text(whole_home, "пин 1");
        // First the whole save is held to the text the host's own parser gives for the document,
        // then the changes side to the whole save. Two stores that were wrong in the same way
        // would fail here.
        EXPECT_EQ(expected, parse_json(edit.whole).text);
        EXPECT_EQ(peer_plain_text(changes_home, "пин 1"), expected);
    }
}
