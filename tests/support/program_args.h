// The argument vector of a program started with posix_spawn: its path and
// its arguments as C strings, ended by a null pointer.
#pragma once

#include <string>
#include <vector>

namespace quarn::testing {

class ProgramArgs {
public:
    ProgramArgs(const std::string& program, const std::vector<std::string>& args) : words_{program} {
        words_.insert(words_.end(), args.begin(), args.end());
        for (std::string& word : words_) pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    ProgramArgs(const ProgramArgs&) = delete;
    ProgramArgs& operator=(const ProgramArgs&) = delete;

    const char* program() const { return words_.front().c_str(); }
    char* const* argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

}  // namespace quarn::testing
