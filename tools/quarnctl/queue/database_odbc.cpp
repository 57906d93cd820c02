// The ODBC backend: the same statements through an ODBC driver manager
// (unixODBC on Linux, the system's odbc32 on Windows) and the site's
// PostgreSQL ODBC driver. Its connection string is the part after "odbc:".
#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <memory>

#include "queue/database.h"

namespace quarnctl::queue {

namespace {

// The driver's diagnostics of a handle, as one line; its SQLSTATE to `state`.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string& state) {
    // ODBC numbers diagnostic records from 1, and the loop ends when SQLGetDiagRec has no further
    // one. A message longer than the buffer still counts as success, so it is kept cut short.
    std::string text;
    SQLCHAR sqlState[6] = {}, message[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1;
         SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, sqlState, &native, message, sizeof message, &length)); ++i) {
        // The first record alone sets the state, and fault() judges by it. With no record at all,
        // `state` keeps what the caller had in it.
        if (i == 1) state = reinterpret_cast<char*>(sqlState);
        text += (text.empty() ? "" : "; ") + std::string(reinterpret_cast<char*>(message));
    }
    return text.empty() ? "the ODBC driver gave no reason" : text;
}

// ODBC marks parameters with '?', in order: "$2 ... $1 ... $2" becomes
// three markers with the values in that order.
std::string markers(const std::string& sql, const std::vector<Param>& params, std::vector<const Param*>& ordered) {
    // `ordered` receives pointers into `params`, not copies, so `params` must outlive the
    // statement's execution.
    std::string out;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        // A '$' without a digit after it is ordinary text and is copied as it stands.
        if (sql[i] != '$' || i + 1 >= sql.size() || !std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
            out += sql[i];
            continue;
        }
        std::size_t n = 0;
        // Reads every digit, so "$12" gives 1, then 12, and takes params[11] rather than params[0]
        // followed by a stray 2.
        while (i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1])))
            n = n * 10 + (sql[++i] - '0');
        // A number used twice is pushed twice, since each '?' needs a value of its own. at()
        // throws if the statement names a parameter that the caller did not give.
        ordered.push_back(&params.at(n - 1));
        out += '?';
    }
    return out;
}

class OdbcDatabase : public Database {
public:
    OdbcDatabase(std::string connection, double answerSeconds)
        : connection_(std::move(connection)), answerSeconds_(answerSeconds) {}
    ~OdbcDatabase() override { disconnect(); }

    bool connect(std::string& error) {
        // Also serves reconnect(), so what an earlier connection left is let go before new handles
        // overwrite the old ones.
        disconnect();
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        // The ODBC version has to be set before a connection handle can be allocated from the
        // environment.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        // The login timeout, in seconds, takes effect only if it is set before the connection is
        // made.
        SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
        // A copy, because the ODBC call takes a pointer to non-const characters.
        std::string text = connection_;
        const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr,
                                              0, nullptr, SQL_DRIVER_NOPROMPT);
        if (SQL_SUCCEEDED(rc)) return connected_ = true;
        std::string state;
        error = "cannot reach the queue's database " + shownUrl("odbc:" + connection_) + ": " +
                diagnostics(SQL_HANDLE_DBC, dbc_, state);
        return false;
    }

    Failure run(const std::string& sql, const std::vector<Param>& params, Rows& rows, std::string& error) override {
        rows.rows.clear();
        if (!connected_) {
            error = "its connection was given up after a fault";
            return Failure::Lost;
        }
        SQLHSTMT stmt = SQL_NULL_HANDLE;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
        // The cast drops the fraction: 7.9 becomes 7 seconds. Running out of this time comes back
        // as an error of the statement, which fault() sorts.
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(answerSeconds_)),
                       0);
        std::vector<const Param*> ordered;
        std::string text = markers(sql, params, ordered);
        // Sized once before the loop: SQLBindParameter stores the address of each element and the
        // driver reads it at execution, so the vector must not grow or move after the first bind.
        std::vector<SQLLEN> lengths(ordered.size());
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            const Param& p = *ordered[i];
            lengths[i] = p ? static_cast<SQLLEN>(p->size()) : SQL_NULL_DATA;
            // Every value goes as text, straight from the caller's string. The column size is one
            // more than the length, so an empty string gives 1 and not 0; a null is told by
            // SQL_NULL_DATA in its length.
            SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                             p ? p->size() + 1 : 1, 0, p ? const_cast<char*>(p->c_str()) : nullptr, 0, &lengths[i]);
        }
        const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
        // SQL_NO_DATA is what ODBC 3 returns for an UPDATE or DELETE that touched no row; it is a
        // success with no rows, not a fault.
        const Failure failure = rc == SQL_NO_DATA || SQL_SUCCEEDED(rc) ? fetch(stmt, rows) : fault(stmt, error);
        // Freed only now, because fetch() and fault() both still read from the handle.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return failure;
    }

    bool reconnect(std::string& error) override { return connect(error); }

private:
    // The rows of the last result that has columns.
    static Failure fetch(SQLHSTMT stmt, Rows& rows) {
        do {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
            // In a do-while, `continue` goes on to the condition, so SQLMoreResults still moves
            // past a result without columns.
            if (columns == 0) continue;
            rows.rows.clear();
            while (SQL_SUCCEEDED(SQLFetch(stmt))) {
                auto& row = rows.rows.emplace_back();
                for (SQLUSMALLINT c = 1; c <= columns; ++c) row.push_back(column(stmt, c));
            }
        } while (SQL_SUCCEEDED(SQLMoreResults(stmt)));
        return Failure::None;
    }

    // Reads a value in pieces, as its size is not known beforehand. A value of 5000 bytes comes as
    // 4095 with SQL_SUCCESS_WITH_INFO, then 905 with SQL_SUCCESS, which ends the loop. An SQL null
    // gives nullopt, while an empty string stays an empty string.
    static std::optional<std::string> column(SQLHSTMT stmt, SQLUSMALLINT c) {
        std::string value;
        char chunk[4096];
        SQLLEN length = 0;
        SQLRETURN rc;
        while ((rc = SQLGetData(stmt, c, SQL_C_CHAR, chunk, sizeof chunk, &length)) != SQL_NO_DATA &&
               SQL_SUCCEEDED(rc)) {
            if (length == SQL_NULL_DATA) return std::nullopt;
            // `length` is what was left before this call, not what fitted, and SQL_NO_TOTAL means
            // the driver cannot tell. In both cases of a full chunk the last byte is the
            // terminating zero, which must not get into the value.
            const std::size_t got = length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(sizeof chunk)
                                        ? sizeof chunk - 1
                                        : static_cast<std::size_t>(length);
            value.append(chunk, got);
            if (rc == SQL_SUCCESS) break;
        }
        return value;
    }

    // Connection faults (SQLSTATE 08...) and a statement's time running out
    // (HYT00) lose the connection: whether it was committed is not known.
    Failure fault(SQLHSTMT stmt, std::string& error) {
        std::string state;
        error = diagnostics(SQL_HANDLE_STMT, stmt, state);
        // rfind from position 0 tests the prefix alone, so 08006 matches and 42080 does not.
        // HY008, a cancelled operation, is treated like a timeout.
        if (state.rfind("08", 0) != 0 && state != "HYT00" && state != "HY008") return Failure::Refused;
        connected_ = false;
        return Failure::Lost;
    }

    // ODBC wants the connection handle freed before its environment. The handles are then reset,
    // so a second call finds nothing to free.
    void disconnect() {
        if (dbc_ != SQL_NULL_HANDLE) {
            if (connected_) SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_ != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_ENV, env_);
        dbc_ = env_ = SQL_NULL_HANDLE;
        connected_ = false;
    }

    std::string connection_;
    double answerSeconds_;
    SQLHENV env_ = SQL_NULL_HANDLE;
    SQLHDBC dbc_ = SQL_NULL_HANDLE;
    // Kept apart from the handles: a fault clears it while they are still set, and run() then
    // answers Lost at once until a connect succeeds.
    bool connected_ = false;
};

}  // namespace

std::unique_ptr<Database> connectOdbc(const std::string& connection, std::string& error, double answerSeconds) {
    auto database = std::make_unique<OdbcDatabase>(connection, answerSeconds);
    if (!database->connect(error)) return nullptr;
    return database;
}

}  // namespace quarnctl::queue
