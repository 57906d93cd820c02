#include "queue/database.h"

#include <regex>

namespace quarnctl::queue {

namespace {

constexpr const char* kOdbcPrefix = "odbc:";

}  // namespace

std::unique_ptr<Database> connectDatabase(const std::string& url, std::string& error, double answerSeconds) {
    const std::string prefix = kOdbcPrefix;
    if (url.compare(0, prefix.size(), prefix) == 0) return connectOdbc(url.substr(prefix.size()), error, answerSeconds);
    return connectPostgres(url, error, answerSeconds);
}

std::string shownUrl(const std::string& url) {
    // postgresql://user:secret@host/db, password=secret in a keyword string,
    // ?password=secret, and an ODBC string's PWD=secret;
    static const std::regex inUri(R"(^(\w+://[^:/@?]*):[^@/?]*@)");
    static const std::regex keyword(R"((^|\s)password\s*=\s*('([^'\\]|\\.)*'|\S*))");
    static const std::regex query(R"(([?&]password=)[^&]*)");
    static const std::regex odbc(R"(((^|;|:)\s*(PWD|Password)\s*=\s*)(\{[^}]*\}|[^;]*))", std::regex::icase);
    std::string shown = std::regex_replace(url, inUri, "$1:***@");
    shown = std::regex_replace(shown, keyword, "$1password=***");
    shown = std::regex_replace(shown, query, "$1***");
    return std::regex_replace(shown, odbc, "$1***");
}

}  // namespace quarnctl::queue
