// The queue's database behind one small interface: a statement with text
// parameters ($1, $2, ...) in, its rows of text out, each statement
// committed on its own unless it is inside begin()/commit(). The backends
// differ only in how they reach the server.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnctl::queue {

using Param = std::optional<std::string>;  // nothing: SQL NULL

struct Rows {
    std::vector<std::vector<std::optional<std::string>>> rows;

    bool empty() const { return rows.empty(); }
    // The text of row r, column c; "" for NULL.
    std::string text(std::size_t r, std::size_t c) const { return rows[r][c].value_or(""); }
};

enum class Failure {
    None,
    Refused,  // the server refused the statement (its state, a constraint): the connection is fine
    Lost,     // the connection is gone: whether the statement was committed is not known
};

class Database {
public:
    virtual ~Database() = default;

    // Runs one statement. On failure `error` says why (never with the password).
    virtual Failure run(const std::string& sql, const std::vector<Param>& params, Rows& rows, std::string& error) = 0;
    // Connects again after a lost connection.
    virtual bool reconnect(std::string& error) = 0;

    Failure run(const std::string& sql, const std::vector<Param>& params, std::string& error) {
        Rows rows;
        return run(sql, params, rows, error);
    }
};

// A statement whose answer takes longer than this counts as a lost connection.
constexpr double kAnswerSeconds = 60;

// Connects to the queue's server: "odbc:CONNECTION-STRING" through ODBC
// (a DSN, or Driver={...};Server=...), anything else as a libpq URL or
// keyword string, libpq's environment (PGPASSFILE, PGSSLMODE, ...) filling
// in the rest.
std::unique_ptr<Database> connectDatabase(const std::string& url, std::string& error,
                                          double answerSeconds = kAnswerSeconds);

// The two backends.
std::unique_ptr<Database> connectPostgres(const std::string& url, std::string& error, double answerSeconds);
std::unique_ptr<Database> connectOdbc(const std::string& connection, std::string& error, double answerSeconds);

// The URL as it may be shown: its password, if it holds one, replaced.
std::string shownUrl(const std::string& url);

}  // namespace quarnctl::queue
