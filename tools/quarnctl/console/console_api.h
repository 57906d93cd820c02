// The console's requests and answers, apart from the HTTP server that
// carries them: the checks every request must pass, the page, and the API
// over the export table and the session.
//
// Every request must name the console by a loopback Host (a page of another
// site reached through a rebound DNS name is refused), carry the token that
// is in the printed URL (as ?token= or the X-Quarn-Token header), and come
// from no Origin or the console's own. The API:
//
//   GET  /api/exports           the export table: names, arguments, shapes
//   POST /api/call              {"name": "SettingPrintChar", "args": ["0", "10", "20", "HELLO"], "timeout": 3000}
//                               (timeout at most kLongestCallTimeoutMs)
//   GET  /api/trace?after=N     the decoded line from entry N on
//   GET  /api/preview           the card preview as SVG (built-in simulator)
//   POST /api/status            RequestStatus and the two counters
//   GET  /api/line              the line's state: port, settings, open, closed, lost, not answering
//   POST /api/reconnect         reopens the line with the settings it had
//   POST /api/connect           {"port": 2}: closes the line and opens that COM port instead
//   GET  /api/ports             the serial ports (quarnctl ports); POST probes them as well
//   POST /api/shutdown          ends the console
//
// Arguments are the command line's words, checked by the same parser; input
// that does not pass gets 400 with a message and nothing is sent.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/console_line.h"
#include "exports/exports_table.h"
#include "core/options.h"
#include "core/session.h"

namespace quarnctl {

// The longest timeout a console call may ask for: the console serves its
// page's calls one at a time, so one call to a silent device holds back
// every other for that long.
constexpr std::int32_t kLongestCallTimeoutMs = 60000;

struct HttpRequest {
    std::string method;                          // "GET"
    std::string target;                          // "/api/trace?after=3"
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool stopServer = false;  // end the console once this is sent
};

// A call the page asks for: the export, its arguments as words, and the
// timeout.
struct CallRequest {
    const ExportEntry* entry = nullptr;
    std::vector<std::string> words;
    std::int32_t timeout = 0;
};

// Pages and API served beside the console's own (the card queue's), behind
// the same checks: the paths and methods they take, and their handler.
struct MorePages {
    struct Route {
        std::string path, method;
    };
    std::vector<Route> routes;
    std::function<HttpResponse(const HttpRequest& request, const std::string& path)> handle;
};

// A page file built into the program, with the token put in where its
// links need it.
HttpResponse embeddedPage(const std::string& name, const std::string& token);
// A JSON answer, and an error as {"error": message}.
HttpResponse jsonResponse(int status, const nlohmann::json& body);
HttpResponse errorResponse(int status, const std::string& message);

// The decoded line, numbered from the console's start; the oldest entries
// go once there are more than kKeptEntries.
class TraceLog {
public:
    static constexpr std::size_t kKeptEntries = 20000;

    void append(const std::vector<std::string>& lines);
    // Entries from number `after` on (or the oldest kept), and the number
    // of the next entry to come.
    std::vector<std::string> since(std::size_t after, std::size_t& first, std::size_t& next) const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::size_t dropped_ = 0;
};

class ConsoleApi {
public:
    // `session` has been prepared and `line` tells how its open went;
    // `options` are those of the calls (their --timeout is the default
    // timeout).
    ConsoleApi(const Options& options, Session& session, ConsoleLine& line, std::string token);

    // The port the server listens on: the Host and Origin expected.
    void setListenPort(int port);

    HttpResponse handle(const HttpRequest& request);
    // Serves `pages` too, after the console's own.
    void addPages(MorePages pages);

private:
    // Why a request is refused, or "" for none.
    std::string refusal(const HttpRequest& request, const std::map<std::string, std::string>& query) const;
    HttpResponse route(const HttpRequest& request, const std::string& path,
                       const std::map<std::string, std::string>& query);
    HttpResponse exports() const;
    HttpResponse call(const std::string& body);
    // Makes the call on the line and logs it; its answer for the page.
    nlohmann::json callOnLine(const CallRequest& request, const std::vector<Value>& values);
    HttpResponse trace(const std::map<std::string, std::string>& query);
    HttpResponse preview() const;
    HttpResponse status();
    HttpResponse lineState() const;
    HttpResponse reconnect();
    HttpResponse connect(const std::string& body);
    HttpResponse ports(bool probe);

    // The line's state, as /api/line and each call's answer give it.
    nlohmann::json lineJson() const;
    // Moves what the simulator saw on the line into the log, once `last`,
    // the last byte of the call just made, is in it.
    void collectTrace(LastByte last = LastByte::None);

    const Options& options_;
    Session& session_;
    ConsoleLine& line_;
    const std::string token_;
    std::vector<std::string> allowedHosts_;    // "127.0.0.1:8080", "localhost:8080"
    std::vector<std::string> allowedOrigins_;  // "http://127.0.0.1:8080", ...

    std::mutex lineMutex_;     // one call on the line at a time
    std::mutex collectMutex_;  // trace taken and appended in order
    TraceLog log_;
    std::vector<MorePages> morePages_;
};

}  // namespace quarnctl
