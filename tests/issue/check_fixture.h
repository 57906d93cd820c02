// The checks before the first card run on a list and a template written
// to a folder of their own: the messages, or card 1's second text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "issue/issue_run.h"

namespace quarnctl::issue {

// A card of two texts: the member at y 24 and the name at x 16, y 48.
inline const std::string kTemplate = R"([list]
key = "member"
@LIST@
[[text]]
x = 16
y = 24
text = "{member}"
[[text]]
x = 16
y = 48
text = "{name}"
[print]
command = "PrintDischarge"
flags = [1]
)";

class Folder {
public:
    Folder() {
        std::random_device random;
        path_ = (std::filesystem::temp_directory_path() / ("quarn-list-check-" + std::to_string(random()))).string();
        std::filesystem::create_directory(path_);
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::string write(const std::string& file, const std::string& text) const {
        const std::string path = path_ + "/" + file;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    std::string path_;
};

struct Checked {
    std::vector<std::string> errors;
    std::string firstName;  // card 1's second text, when the check passes
};

inline Checked check(const std::string& list, const std::string& listSettings, char delimiter = 0) {
    Folder folder;
    std::string card = kTemplate;
    card.replace(card.find("@LIST@"), 6, listSettings);
    Prepared p;
    Checked out;
    if (!prepareIssue(folder.write("list.csv", list), folder.write("card.toml", card), delimiter, p, out.errors))
        return out;
    CardCalls calls;
    std::string error;
    EXPECT_TRUE(p.calls(1, calls, error)) << error;
    for (const CardCall& call : calls.calls)
        if (call.step == "text 2") out.firstName = call.args.back().text;
    return out;
}

// Each message without the folder: "list.csv line 3: ...".
inline std::vector<std::string> shortened(const std::vector<std::string>& errors) {
    std::vector<std::string> out;
    for (const std::string& e : errors)
        out.push_back(std::regex_replace(e, std::regex(".*quarn-list-check-\\d+[/\\\\]"), ""));
    return out;
}

}  // namespace quarnctl::issue
