// The libpq backend.
#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <chrono>

#include "database.h"

namespace quarnctl::queue {

namespace {

// libpq's message without its trailing newline.
std::string message(PGconn* connection) {
    std::string text = PQerrorMessage(connection);
    // One line: libpq puts a hint on lines of its own.
    for (std::size_t at; (at = text.find("\n\t")) != std::string::npos;) text.replace(at, 2, " ");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class PostgresDatabase : public Database {
public:
    PostgresDatabase(std::string url, double answerSeconds) : url_(std::move(url)), answerSeconds_(answerSeconds) {}
    ~PostgresDatabase() override {
        if (connection_) PQfinish(connection_);
    }

    bool connect(std::string& error) {
        if (connection_) PQfinish(connection_);
        // The URL's own settings come after these defaults and win over them.
        const char* const keywords[] = {"connect_timeout", "keepalives_idle", "application_name", "dbname", nullptr};
        const char* const values[] = {"10", "5", "quarnctl", url_.c_str(), nullptr};
        connection_ = PQconnectdbParams(keywords, values, 1);
        if (PQstatus(connection_) == CONNECTION_OK) {
            PQclear(PQexec(connection_, "SET client_min_messages = warning"));
            PQsetnonblocking(connection_, 0);
            return true;
        }
        error = "cannot reach the queue's database " + shownUrl(url_) + ": " + message(connection_);
        return false;
    }

    Failure run(const std::string& sql, const std::vector<Param>& params, Rows& rows, std::string& error) override {
        rows.rows.clear();
        if (!connection_) {
            error = "its connection was given up after a fault";
            return Failure::Lost;
        }
        std::vector<const char*> values;
        for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
        // Without parameters, the simple protocol: it takes several statements at once.
        const int sent = params.empty() ? PQsendQuery(connection_, sql.c_str())
                                        : PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                                            nullptr, values.data(), nullptr, nullptr, 0);
        if (!sent || !answered()) return lost(error);
        PGresult* result = nullptr;
        for (PGresult* next; (next = PQgetResult(connection_)) != nullptr;) {
            // The last result of a multi-statement string is the one that tells.
            if (result) PQclear(result);
            result = next;
        }
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            const int n = PQntuples(result), fields = PQnfields(result);
            rows.rows.resize(n);
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < fields; ++c)
                    rows.rows[r].push_back(PQgetisnull(result, r, c)
                                               ? std::nullopt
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
    // Waits for the whole answer; a server that says nothing for the
    // answer time is taken as lost (a cut line sends no FIN).
    bool answered() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(answerSeconds_);
        while (PQisBusy(connection_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd socket{PQsocket(connection_), POLLIN, 0};
            if (::poll(&socket, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
            if (!PQconsumeInput(connection_)) return false;
        }
        return true;
    }

    Failure lost(std::string& error) {
        error = PQstatus(connection_) == CONNECTION_OK
                    ? "no answer from the server within " + std::to_string(static_cast<int>(answerSeconds_)) + " s"
                    : message(connection_);
        // The connection is given up: a late answer must not be taken for the next statement's.
        PQfinish(connection_);
        connection_ = nullptr;
        return Failure::Lost;
    }

    std::string url_;
    double answerSeconds_;
    PGconn* connection_ = nullptr;
};

}  // namespace

std::unique_ptr<Database> connectPostgres(const std::string& url, std::string& error, double answerSeconds) {
    auto database = std::make_unique<PostgresDatabase>(url, answerSeconds);
    if (!database->connect(error)) return nullptr;
    return database;
}

}  // namespace quarnctl::queue
