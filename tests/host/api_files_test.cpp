// The page's file calls as the window makes them, through the bridge: files
// dropped on the window, and exports and imports whose files are named in any
// script (on Windows too, where such names must stay wide all the way).
#include "bridge.hpp"
#include "file_exchange.hpp"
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
        EXPECT_EQ(result("readDroppedFiles", json::array({c.dropped})), c.reply);
    }
}
