#include "journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace quarnctl::issue {

namespace {

using Json = nlohmann::json;

std::string nowUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The states a journal's card line may give: uncertain is a "sent" line last.
bool journalState(const std::string& name, CardState& state) {
    return stateFromName(name, state) && state != CardState::Pending && state != CardState::Uncertain;
}

}  // namespace

bool readJournal(const std::string& path, JournalContents& contents, std::string& error) {
    contents = JournalContents{};
    std::ifstream file(path, std::ios::binary);
    if (!file) return true;
    std::ostringstream all;
    all << file.rdbuf();
    const std::string text = all.str();
    contents.exists = true;
    std::size_t lineNumber = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        ++lineNumber;
        const std::size_t end = text.find('\n', at);
        const std::string where = path + " line " + std::to_string(lineNumber);
        if (end == std::string::npos) {
            error = where + ": cut short (the last line of a run that stopped while writing it). The command it "
                            "announced was never sent, so the line can go: truncate -s " + std::to_string(at) +
                    " " + path + ", then run again";
            return false;
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        Json entry = Json::parse(line, nullptr, false);
        if (entry.is_discarded() || !entry.is_object()) {
            error = where + ": not a journal line (not a JSON object)";
            return false;
        }
        if (entry.contains("run")) {
            const std::string list = entry.value("list_sha256", "");
            const std::string card = entry.value("template_sha256", "");
            if (contents.listSha256.empty()) {
                contents.listSha256 = list;
                contents.templateSha256 = card;
                contents.cards = entry.value("cards", std::size_t{0});
            } else if (list != contents.listSha256 || card != contents.templateSha256) {
                error = where + ": a run of another list or template than the journal's first line";
                return false;
            }
            continue;
        }
        CardState state;
        if (contents.listSha256.empty() || !entry.contains("card") || !entry["card"].is_number_unsigned() ||
            !journalState(entry.value("state", ""), state)) {
            error = where + ": not a journal line (a card line needs a run line before it, a card and a state)";
            return false;
        }
        CardRecord& record = contents.last[entry["card"].get<std::size_t>()];
        record.state = state;
        record.step = entry.value("step", "");
        record.code = entry.value("code", "");
    }
    return true;
}

Journal::~Journal() {
    if (fd_ >= 0) ::close(fd_);
}

bool Journal::open(const std::string& path, std::string& error) {
    path_ = path;
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = "cannot open the journal " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!existed) {
        // A new file's name is on disk only once its folder is flushed too.
        const std::size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return true;
}

bool Journal::run(const char* event, const std::string& listSha256, const std::string& templateSha256,
                  std::size_t cards, std::string& error) {
    Json line{{"run", event}, {"time", nowUtc()}, {"list_sha256", listSha256},
              {"template_sha256", templateSha256}, {"cards", cards}};
    return append(line.dump(), error);
}

bool Journal::card(std::size_t card, CardState state, std::string& error, const std::string& step,
                   const std::string& code, const std::string& by) {
    Json line{{"card", card}, {"state", stateName(state)}};
    if (!step.empty()) line["step"] = step;
    if (!code.empty()) line["code"] = code;
    if (!by.empty()) line["by"] = by;
    line["time"] = nowUtc();
    return append(line.dump(), error);
}

bool Journal::append(const std::string& line, std::string& error) {
    const std::string bytes = line + "\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write the journal " + path_ + ": " + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    const auto begin = std::chrono::steady_clock::now();
    int synced;
    do synced = ::fsync(fd_);
    while (synced != 0 && errno == EINTR);
    fsyncSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (synced != 0) {
        error = "cannot flush the journal " + path_ + " to disk: " + std::strerror(errno);
        return false;
    }
    bytes_ += bytes.size();
    return true;
}

}  // namespace quarnctl::issue
