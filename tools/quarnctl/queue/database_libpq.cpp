// The libpq backend.
#include <poll.h>

#include <cerrno>
#include <chrono>

#include "queue/database.h"
#include "queue/libpq_functions.h"

namespace quarnctl::queue {

namespace {

// libpq's message without its trailing newline.
std::string message(const LibpqFunctions& pq, PGconn* connection) {
    std::string text = pq.errorMessage(connection);
    // One line: libpq puts a hint on lines of its own.
    for (std::size_t at; (at = text.find("\n\t")) != std::string::npos;) text.replace(at, 2, " ");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class PostgresDatabase : public Database {
public:
    PostgresDatabase(const LibpqFunctions& pq, std::string url, double answerSeconds)
        : pq_(pq), url_(std::move(url)), answerSeconds_(answerSeconds) {}
    ~PostgresDatabase() override {
        if (connection_) pq_.finish(connection_);
    }

    bool connect(std::string& error) {
        if (connection_) pq_.finish(connection_);
        // The URL's own settings come after these defaults and win over them.
        const char* const keywords[] = {"connect_timeout", "keepalives_idle", "application_name", "dbname", nullptr};
        const char* const values[] = {"10", "5", "quarnctl", url_.c_str(), nullptr};
        connection_ = pq_.connectdbParams(keywords, values, 1);
        if (pq_.status(connection_) == CONNECTION_OK) {
            pq_.clear(pq_.exec(connection_, "SET client_min_messages = warning"));
            pq_.setnonblocking(connection_, 0);
            return true;
        }
        error = "cannot reach the queue's database " + shownUrl(url_) + ": " + message(pq_, connection_);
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
        const int sent = params.empty() ? pq_.sendQuery(connection_, sql.c_str())
                                        : pq_.sendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                                              nullptr, values.data(), nullptr, nullptr, 0);
        if (!sent || !answered()) return lost(error);
        PGresult* result = nullptr;
        for (PGresult* next; (next = pq_.getResult(connection_)) != nullptr;) {
            // The last result of a multi-statement string is the one that tells.
            if (result) pq_.clear(result);
            result = next;
        }
        const ExecStatusType status = pq_.resultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            const int n = pq_.ntuples(result), fields = pq_.nfields(result);
            rows.rows.resize(n);
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < fields; ++c)
                    rows.rows[r].push_back(pq_.getisnull(result, r, c)
                                               ? std::nullopt
                                               : std::optional<std::string>(pq_.getvalue(result, r, c)));
            pq_.clear(result);
            return Failure::None;
        }
        error = message(pq_, connection_);
        pq_.clear(result);
        return pq_.status(connection_) == CONNECTION_OK ? Failure::Refused : Failure::Lost;
    }

    bool reconnect(std::string& error) override { return connect(error); }

private:
    // Waits for the whole answer; a server that says nothing for the
    // answer time is taken as lost (a cut line sends no FIN).
    bool answered() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(answerSeconds_);
        while (pq_.isBusy(connection_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd socket{pq_.socket(connection_), POLLIN, 0};
            if (::poll(&socket, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
            if (!pq_.consumeInput(connection_)) return false;
        }
        return true;
    }

    Failure lost(std::string& error) {
        error = pq_.status(connection_) == CONNECTION_OK
                    ? "no answer from the server within " + std::to_string(static_cast<int>(answerSeconds_)) + " s"
                    : message(pq_, connection_);
        // The connection is given up: a late answer must not be taken for the next statement's.
        pq_.finish(connection_);
        connection_ = nullptr;
        return Failure::Lost;
    }

    const LibpqFunctions& pq_;
    std::string url_;
    double answerSeconds_;
    PGconn* connection_ = nullptr;
};

}  // namespace

std::unique_ptr<Database> connectPostgres(const std::string& url, std::string& error, double answerSeconds) {
    const LibpqFunctions* pq = libpqFunctions(error);
    if (!pq) return nullptr;
    auto database = std::make_unique<PostgresDatabase>(*pq, url, answerSeconds);
    if (!database->connect(error)) return nullptr;
    return database;
}

}  // namespace quarnctl::queue
