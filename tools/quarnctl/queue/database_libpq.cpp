// The libpq backend.
#include <libpq-fe.h>

#include <regex>

#include "database.h"

namespace quarnctl::queue {

namespace {

// libpq's message without its trailing newline.
std::string message(PGconn* connection) {
    std::string text = PQerrorMessage(connection);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class PostgresDatabase : public Database {
public:
    explicit PostgresDatabase(std::string url) : url_(std::move(url)) {}
    ~PostgresDatabase() override {
        if (connection_) PQfinish(connection_);
    }

    bool connect(std::string& error) {
        if (connection_) PQfinish(connection_);
        connection_ = PQconnectdb(url_.c_str());
        if (PQstatus(connection_) == CONNECTION_OK) {
            PQclear(PQexec(connection_, "SET client_min_messages = warning"));
            return true;
        }
        error = "cannot reach the queue's database " + shownUrl(url_) + ": " + message(connection_);
        return false;
    }

    Failure run(const std::string& sql, const std::vector<Param>& params, Rows& rows, std::string& error) override {
        rows.rows.clear();
        std::vector<const char*> values;
        for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
        // Without parameters, the simple protocol: it takes several statements at once.
        PGresult* result = params.empty() ? PQexec(connection_, sql.c_str())
                                          : PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                                         nullptr, values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            const int n = PQntuples(result), fields = PQnfields(result);
            rows.rows.resize(n);
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < fields; ++c)
                    rows.rows[r].push_back(PQgetisnull(result, r, c) ? std::nullopt
                                                                     : std::optional<std::string>(PQgetvalue(result, r, c)));
            PQclear(result);
            return Failure::None;
        }
        error = message(connection_);
        PQclear(result);
        return PQstatus(connection_) == CONNECTION_OK ? Failure::Refused : Failure::Lost;
    }

    bool reconnect(std::string& error) override { return connect(error); }

private:
    std::string url_;
    PGconn* connection_ = nullptr;
};

}  // namespace

std::unique_ptr<Database> connectPostgres(const std::string& url, std::string& error) {
    auto database = std::make_unique<PostgresDatabase>(url);
    if (!database->connect(error)) return nullptr;
    return database;
}

std::string shownUrl(const std::string& url) {
    // postgresql://user:secret@host/db and password=secret in a keyword string.
    static const std::regex inUri(R"(^(\w+://[^:/@?]*):[^@/?]*@)");
    static const std::regex keyword(R"((^|\s)password\s*=\s*('([^'\\]|\\.)*'|\S*))");
    static const std::regex query(R"(([?&]password=)[^&]*)");
    std::string shown = std::regex_replace(url, inUri, "$1:***@");
    shown = std::regex_replace(shown, keyword, "$1password=***");
    return std::regex_replace(shown, query, "$1***");
}

}  // namespace quarnctl::queue
