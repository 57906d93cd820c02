// The run's journal: one JSON line per change of a card's state, appended
// and flushed to disk (fsync) before the next command goes to the device,
// so that after a crash or a power cut it tells what each card went through.
//
// The first line of a run fixes the list's and the template's SHA-256; a
// resume appends a line of its own with the same digests. Card lines:
//   {"card":7,"state":"started"}             the card's first command is next
//   {"card":7,"state":"sent"}                the print command is next
//   {"card":7,"state":"done"}                the print command was answered
//   {"card":7,"state":"failed","step":"text 2","code":"0x9081 QUARN_LINK_ERR_TIMEOUT"}
//                                            a step before the print failed
// A card whose last line is "sent" is uncertain: the print command went out
// and no answer came back.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "card_states.h"

namespace quarnctl::issue {

struct CardRecord {
    CardState state = CardState::Pending;
    std::string step;  // with Failed: the step that failed
    std::string code;  // with Failed: the result, by code and name
};

struct JournalContents {
    bool exists = false;
    std::string listSha256;
    std::string templateSha256;
    std::size_t cards = 0;
    std::map<std::size_t, CardRecord> last;  // each card's latest state
};

// Reads a journal; a file that is not there reads as empty. A line that is
// not a journal line, or the last line cut short, gives `error` with its line.
bool readJournal(const std::string& path, JournalContents& contents, std::string& error);

class Journal {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    bool open(const std::string& path, std::string& error);
    // The run's line: "started" for the first, "resumed" after.
    bool run(const char* event, const std::string& listSha256, const std::string& templateSha256, std::size_t cards,
             std::string& error);
    bool card(std::size_t card, CardState state, std::string& error, const std::string& step = "",
              const std::string& code = "", const std::string& by = "");

    // Bytes written so far by this run, and the time spent in fsync.
    std::size_t bytesWritten() const { return bytes_; }
    double fsyncSeconds() const { return fsyncSeconds_; }

private:
    bool append(const std::string& line, std::string& error);

    int fd_ = -1;
    std::string path_;
    std::size_t bytes_ = 0;
    double fsyncSeconds_ = 0;
};

}  // namespace quarnctl::issue
