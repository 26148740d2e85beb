// An import as the page reads it: the reply that starts it ({success, import,
// bytes}), then each part asked for with import_next until the last, joined
// into one {success, files, skipped} (an Evernote file's parts as one file),
// or the first failure record as it came.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>

namespace orvenda::test_support {

inline nlohmann::json whole_import(const nlohmann::json& start,
                                   const std::function<nlohmann::json(const nlohmann::json& id)>& next) {
    if (start.value("success", false) != true || !start.contains("import")) return start;
    nlohmann::json whole = {{"success", true}, {"files", nlohmann::json::array()}, {"skipped", nlohmann::json::array()}};
    for (int parts = 0; parts < 100000; ++parts) {
        const nlohmann::json part = next(start["import"]);
        if (part.value("success", false) != true) return part;
        for (const nlohmann::json& file : part["files"]) {
            nlohmann::json& files = whole["files"];
            if (file.contains("enex") && !files.empty() && files.back().contains("enex") && files.back()["name"] == file["name"]) {
                for (const nlohmann::json& note : file["enex"]["notes"]) files.back()["enex"]["notes"].push_back(note);
                for (const char* key : {"bytes", "error"})
                    if (file["enex"].contains(key)) files.back()["enex"][key] = file["enex"][key];
                continue;
            }
            files.push_back(file);
        }
        for (const nlohmann::json& skipped : part["skipped"]) whole["skipped"].push_back(skipped);
        if (part["done"] == true) return whole;
    }
    return {{"success", false}, {"error", "the import never ended"}};
}

}  // namespace orvenda::test_support
