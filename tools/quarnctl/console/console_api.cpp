/*
 * Answers the console page's HTTP requests, turning JSON bodies into calls of the library's
 * exports and their outcomes back into JSON. handle() lets refusal() judge a request, passes an
 * accepted one to route(), and adds the same headers to either answer. Work on the serial line
 * runs under lineMutex_, one request at a time, and its trace is gathered into the TraceLog, which
 * the page reads by entry number. The setup calls, addPages() and setListenPort(), belong before
 * the first request.
 */
#include "console/console_api.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "console/console_assets.h"
#include "core/open_reason.h"
#include "ports/ports_json.h"
#include "exports/report.h"
#include "exports/arguments.h"
#include "exports/values.h"

namespace quarnctl {

namespace {

using nlohmann::json;

// Whatever the page holds, it may only talk to this server and show our
// own pictures; it may not be framed by another site.
const char* const kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// status() calls these in this order with no arguments and uses the table entry without a null
// check, so each name must be in the export table and take no argument.
const char* const kStatusExports[] = {"RequestStatus", "RequestTransportCount", "RequestPrintCount"};

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can have.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Decodes in one pass, so "a%2Fb+c" gives "a/b c" and "%252F" gives "%2F", not "/". A percent sign
// without two hex digits after it, as in "%zz" or a closing "%4", stays as it is.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexDigit(text[i + 1]);
            int low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

// Splits on & and = before decoding, so an encoded %26 or %3D inside a value does not cut it. For
// example, "token=ab&after=12&x" gives token "ab", after "12" and x with an empty text. Empty
// pairs are skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> parseQuery(const std::string& query) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(at, end - at);
        std::size_t eq = pair.find('=');
        if (!pair.empty())
            out[percentDecoded(pair.substr(0, eq))] = eq == std::string::npos ? ""
                                                                              : percentDecoded(pair.substr(eq + 1));
        at = end + 1;
    }
    return out;
}

// Compares in time that does not depend on where the texts differ.
bool sameSecret(const std::string& given, const std::string& secret) {
    // A difference in length sets a bit that the later ORs cannot clear, so a longer text that
    // begins with the secret still fails. The loop runs over the secret's length and has no early
    // exit.
    unsigned difference = given.size() == secret.size() ? 0u : 1u;
    for (std::size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(secret[i]) ^
                      static_cast<unsigned char>(i < given.size() ? given[i] : 0);
    return difference == 0;
}

// The pointer is into the request and lives no longer than it does. Null means that the header is
// absent, which callers treat differently from an empty value.
const std::string* header(const HttpRequest& request, const char* name) {
    auto found = request.headers.find(name);
    return found == request.headers.end() ? nullptr : &found->second;
}

// These words are part of the JSON that exports() sends to the page, so a change here changes what
// the page's script receives. The same holds for shapeName().
const char* kindName(ArgKind kind) {
    switch (kind) {
        case ArgKind::Int: return "int";
        case ArgKind::Unsigned: return "unsigned";
        case ArgKind::Bytes: return "bytes";
        case ArgKind::Text: return "text";
        case ArgKind::Line: return "line";
    }
    return "";
}

const char* shapeName(Shape shape) {
    switch (shape) {
        case Shape::Command: return "command";
        case Shape::Query: return "query";
        case Shape::Exchange: return "exchange";
        case Shape::Check: return "check";
        case Shape::Hex: return "hex";
        case Shape::Open: return "open";
        case Shape::Close: return "close";
        case Shape::File: return "file";
    }
    return "";
}

// "status" and "data" are present only when the call gave them, so a reader of the JSON must allow
// for their absence. A result of -1 is shown as 0xFFFFFFFF, and the 16-byte buffer has room for
// that and its ending null.
json outcomeJson(const ExportEntry& entry, const Outcome& outcome) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(outcome.result));
    json out{{"name", entry.name},
             {"ordinal", entry.ordinal},
             {"result", outcome.result},
             {"resultHex", hex},
             {"description", describeResult(entry, outcome)},
             {"succeeded", succeeded(entry, outcome)}};
    if (outcome.statusWritten) out["status"] = {{"value", outcome.status}, {"text", describeStatus(outcome.status)}};
    if (showsData(entry, outcome) || entry.shape == Shape::Hex)
        out["data"] = {{"length", outcome.data.size()},
                       {"hex", hexBytes(outcome.data)},
                       {"text", printableText(outcome.data)},
                       {"label", entry.shape == Shape::Exchange ? "payload" : "data"}};
    return out;
}

// The browser offers no files to read: a word that would name one is
// refused, so a request cannot make the tool read a file of this machine.
bool namesFile(const ArgEntry& arg, const std::string& word) {
    // Numeric arguments are exempt because their words go through number parsing, where a leading
    // @ has no file meaning to guard against.
    return arg.kind != ArgKind::Int && arg.kind != ArgKind::Unsigned && !word.empty() && word[0] == '@';
}

// The call's arguments as words; "" or why they are refused.
std::string readCallWords(const json& request, std::vector<std::string>& words) {
    // No "args" at all means a call without arguments. A whole number is turned back into its
    // text, so 5 and "5" are the same word, while 2.5, true and null are refused.
    if (!request.contains("args")) return "";
    const json& args = request["args"];
    if (!args.is_array()) return "\"args\" must be a list of the arguments as texts";
    for (const json& arg : args) {
        if (arg.is_string())
            words.push_back(arg.get<std::string>());
        else if (arg.is_number_integer())
            words.push_back(arg.dump());
        else
            return "each argument must be a text or a whole number, not " + arg.dump();
    }
    return "";
}

// The call's own timeout, when it gives one; "" or why it is refused.
std::string readCallTimeout(const json& request, std::int32_t& timeout) {
    if (!request.contains("timeout")) return "";
    const json& t = request["timeout"];
    // Words, not JSON numbers, carry the value through the tool's own
    // parser and its range check.
    ParseError parseError;
    // Stays empty both for a value that is no whole number, such as 1.5 or "100", and for one that
    // parseInt refuses, so a single message covers both.
    std::optional<std::int32_t> value;
    if (t.is_number_integer()) value = parseInt(t.dump(), parseError);
    if (!value) return "\"timeout\" must be a whole number of milliseconds within 32 bits";
    if (*value > kLongestCallTimeoutMs)
        return "\"timeout\" is at most " + std::to_string(kLongestCallTimeoutMs) +
               " ms in the console: one call holds the line for every other";
    // Written only after the checks, so a refused or absent timeout leaves the caller's default in
    // place.
    timeout = *value;
    return "";
}

// The first word that names a file refused, with what to write instead;
// "" for none.
std::string fileWordRefusal(const ExportEntry& entry, const std::vector<std::string>& words) {
    // Stops at the shorter of the two lists, since a surplus word has no argument entry to be
    // judged by; parseArguments() gets the full list afterwards. A word "@a.bin" for a text
    // argument is answered with the advice to write "text:@a.bin".
    for (std::size_t i = 0; i < words.size() && i < entry.args.size(); ++i)
        if (namesFile(entry.args[i], words[i]))
            return std::string(entry.args[i].name) + ": the console reads no files; write text:" + words[i] +
                   " for the text itself";
    return "";
}

// Why an open failed, for the page: the port this console holds, or what
// the library told of the open.
std::string openFailureNote(const LineView& before, const std::string& openReason) {
    // Takes the view from before the call, because the failed open may itself have changed the
    // line's state. Any condition but Closed counts as the console holding the port, including a
    // line that is lost or not answering.
    if (before.condition == LineCondition::Closed) return openReason;
    return "COM" + std::to_string(before.port) +
           " is open in this console, and the library keeps one port open at a time: CloseCom " +
           std::to_string(before.port) + " first, or pick the port above";
}

// The export, its words and its timeout from the body of /api/call; "" or
// why the request is refused.
std::string readCallRequest(const std::string& body, std::int32_t defaultTimeout, CallRequest& call) {
    // With the last argument false, nlohmann::json reports bad text as a discarded value and does
    // not throw, so malformed input ends in an ordinary refusal.
    const json request = json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object()) return "the body must be a JSON object";
    if (!request.contains("name") || !request["name"].is_string())
        return "\"name\" must be the name of an export, e.g. \"CardFrontSide\"";
    call.entry = findExport(request["name"].get<std::string>());
    if (!call.entry) return "no export '" + request["name"].get<std::string>() + "'";
    // The default goes in first and readCallTimeout() may replace it. Each later step runs only
    // while no problem has been found, so the page gets the first reason.
    call.timeout = defaultTimeout;
    std::string problem = readCallWords(request, call.words);
    if (problem.empty()) problem = readCallTimeout(request, call.timeout);
    if (problem.empty()) problem = fileWordRefusal(*call.entry, call.words);
    return problem;
}

}  // namespace

// The replace handler puts U+FFFD in place of invalid UTF-8; the default handler of dump() would
// throw on such bytes.
HttpResponse jsonResponse(int status, const json& body) {
    HttpResponse response;
    response.status = status;
    // Texts the device sent could hold bytes that are no UTF-8.
    response.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return response;
}

HttpResponse errorResponse(int status, const std::string& message) {
    return jsonResponse(status, json{{"error", message}});
}

HttpResponse embeddedPage(const std::string& name, const std::string& token) {
    const EmbeddedFile* file = findEmbeddedFile(name);
    if (!file) return errorResponse(404, "no such page: /" + name);
    HttpResponse response;
    response.body.assign(file->data, file->size);
    // The page asks for its style sheet and script with the token.
    const std::string mark = "@TOKEN@";
    // The search resumes where the token was just inserted, so the token must not contain the
    // mark, or the loop would not end.
    for (std::size_t at = response.body.find(mark); at != std::string::npos; at = response.body.find(mark, at))
        response.body.replace(at, mark.size(), token);
    const std::string extension = name.substr(name.rfind('.') + 1);
    response.contentType = extension == "html"  ? "text/html; charset=utf-8"
                           : extension == "css" ? "text/css; charset=utf-8"
                                                : "text/javascript; charset=utf-8";
    return response;
}

// dropped_ counts the entries removed from the front, so the entry at index i has the lasting
// number dropped_ + i. The count and the deque change under one lock, which keeps that numbering
// true for since().
void TraceLog::append(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines) lines_.push_back(line);
    while (lines_.size() > kKeptEntries) {
        lines_.pop_front();
        ++dropped_;
    }
}

std::vector<std::string> TraceLog::since(std::size_t after, std::size_t& first, std::size_t& next) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // With 100 entries dropped and 50 held, the numbers run from 100 to 149 and next is 150.
    // Asking after 120 gives 30 lines; asking after 20 gives all 50 with first at 100, which shows
    // the reader a gap; asking after 900 gives none, with first and next both 150.
    first = std::max(after, dropped_);
    next = dropped_ + lines_.size();
    if (first > next) first = next;
    return std::vector<std::string>(lines_.begin() + static_cast<std::ptrdiff_t>(first - dropped_), lines_.end());
}

ConsoleApi::ConsoleApi(const Options& options, Session& session, ConsoleLine& line, std::string token)
    : options_(options), session_(session), line_(line), token_(std::move(token)) {}

// morePages_ is read without a lock while requests are served, and route() keeps pointers to its
// elements, so pages must be added before the server runs.
void ConsoleApi::addPages(MorePages pages) { morePages_.push_back(std::move(pages)); }

// Until this is called both lists are empty and refusal() turns every request away. The Host and
// Origin values must match in full, port included, apart from letter case.
void ConsoleApi::setListenPort(int port) {
    const std::string suffix = ":" + std::to_string(port);
    allowedHosts_ = {"127.0.0.1" + suffix, "localhost" + suffix};
    allowedOrigins_ = {"http://127.0.0.1" + suffix, "http://localhost" + suffix};
}

std::string ConsoleApi::refusal(const HttpRequest& request, const std::map<std::string, std::string>& query) const {
    const std::string* host = header(request, "host");
    // A missing Host is refused, but a missing Origin or Sec-Fetch-Site passes, because clients do
    // not send those two with every request. The token is still required in each case.
    if (!host || std::find(allowedHosts_.begin(), allowedHosts_.end(), lower(*host)) == allowedHosts_.end())
        return "the Host header must name this console on 127.0.0.1 or localhost";
    if (const std::string* origin = header(request, "origin")) {
        if (std::find(allowedOrigins_.begin(), allowedOrigins_.end(), lower(*origin)) == allowedOrigins_.end())
            return "requests from another origin are refused";
    }
    if (const std::string* site = header(request, "sec-fetch-site")) {
        // Browsers send "none" for a request the user started, such as opening the printed URL, so
        // that value has to be let through.
        if (*site != "same-origin" && *site != "none") return "requests from another site are refused";
    }
    const std::string* given = header(request, "x-quarn-token");
    auto inQuery = query.find("token");
    // The query is consulted only when the header is absent, so a wrong header is not made good by
    // a right token in the URL. The query form is needed for page loads, where a browser cannot be
    // told to add a header.
    if (!given && inQuery != query.end()) given = &inQuery->second;
    if (!given || !sameSecret(*given, token_))
        return "the console's token is missing or wrong: open the URL that quarnctl console printed";
    return "";
}

HttpResponse ConsoleApi::handle(const HttpRequest& request) {
    const std::size_t mark = request.target.find('?');
    const std::string path = request.target.substr(0, mark);
    const std::map<std::string, std::string> query = parseQuery(
        mark == std::string::npos ? "" : request.target.substr(mark + 1));

    std::string refused = refusal(request, query);
    // route() is not entered for a refused request, so such a request cannot reach the line. The
    // headers below go on both kinds of answer.
    HttpResponse response = refused.empty() ? route(request, path, query) : errorResponse(403, refused);
    response.headers.emplace_back("Content-Security-Policy", kPagePolicy);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

HttpResponse ConsoleApi::route(const HttpRequest& request, const std::string& path,
                               const std::map<std::string, std::string>& query) {
    struct Route {
        std::string path;
        std::string method;
        const MorePages* more = nullptr;
    };
    static const Route ownRoutes[] = {
        {"/", "GET"},           {"/console.css", "GET"},    {"/console.js", "GET"},   {"/api/exports", "GET"},
        {"/api/call", "POST"},  {"/api/trace", "GET"},      {"/api/preview", "GET"},  {"/api/status", "POST"},
        {"/api/line", "GET"},   {"/api/reconnect", "POST"}, {"/api/connect", "POST"}, {"/api/ports", "GET"},
        {"/api/ports", "POST"}, {"/api/shutdown", "POST"},
    };
    // The table is put together for each request from the console's own routes and those of the
    // added pages. A null "more" marks an own route.
    std::vector<Route> routes(std::begin(ownRoutes), std::end(ownRoutes));
    for (const MorePages& pages : morePages_)
        for (const MorePages::Route& r : pages.routes) routes.push_back({r.path, r.method, &pages});
    const Route* found = nullptr;
    const Route* other = nullptr;
    // "other" remembers a route with the right path but another method, which separates 405 from
    // 404: GET /api/call gives 405 and names POST. The last match wins, so an added page with the
    // same path and method takes the place of an own route.
    for (const Route& r : routes)
        if (path == r.path) (request.method == r.method ? found : other) = &r;
    if (!found && !other) return errorResponse(404, "no such page: " + path);
    if (!found) return errorResponse(405, path + " takes " + other->method);
    if (request.method == "POST") {
        // A JSON body cannot be posted by a plain HTML form of another page.
        const std::string* type = header(request, "content-type");
        // Compares just the 16 characters of the media type, so "application/json; charset=utf-8"
        // is accepted too.
        if (!type || lower(*type).compare(0, 16, "application/json") != 0)
            return errorResponse(415, "the body must be sent as application/json");
    }

    if (found->more) return found->more->handle(request, path);
    if (path == "/") return embeddedPage("index.html", token_);
    if (path == "/console.css" || path == "/console.js") return embeddedPage(path.substr(1), token_);
    if (path == "/api/exports") return exports();
    if (path == "/api/call") return call(request.body);
    if (path == "/api/trace") return trace(query);
    if (path == "/api/preview") return preview();
    if (path == "/api/status") return status();
    if (path == "/api/line") return lineState();
    if (path == "/api/reconnect") return reconnect();
    if (path == "/api/connect") return connect(request.body);
    if (path == "/api/ports") return ports(request.method == "POST");
    // Only /api/shutdown gets this far. A new entry in ownRoutes needs its own branch above, or
    // requesting it would stop the server.
    HttpResponse response = jsonResponse(200, json{{"stopping", true}});
    response.stopServer = true;
    return response;
}

// Sends the page what it needs to build a control for each export, with the limits and the default
// timeout that call() will apply.
HttpResponse ConsoleApi::exports() const {
    json list = json::array();
    for (const ExportEntry& entry : exportTable()) {
        json args = json::array();
        for (const ArgEntry& arg : entry.args)
            args.push_back({{"name", arg.name}, {"kind", kindName(arg.kind)}, {"help", arg.help}});
        list.push_back({{"name", entry.name},
                        {"ordinal", entry.ordinal},
                        {"command", kebabName(entry.name)},
                        {"summary", entry.summary},
                        {"args", args},
                        {"shape", shapeName(entry.shape)},
                        {"usesPort", entry.port != PortUse::None},
                        {"takesTimeout", entry.takesTimeout}});
    }
    return jsonResponse(200, json{{"port", session_.port()},
                                  {"simulator", session_.onSimulator()},
                                  {"timeout", options_.timeoutMs},
                                  {"longestTimeout", kLongestCallTimeoutMs},
                                  {"exports", list}});
}

HttpResponse ConsoleApi::call(const std::string& body) {
    CallRequest request;
    std::vector<Value> values;
    // The whole request is checked before lineMutex_ is taken, so a bad one is answered with 400
    // without waiting for the line or leaving a heading in the log.
    std::string problem = readCallRequest(body, options_.timeoutMs, request);
    if (!problem.empty() || !parseArguments(*request.entry, request.words, values, problem))
        return errorResponse(400, problem);
    return jsonResponse(200, callOnLine(request, values));
}

json ConsoleApi::callOnLine(const CallRequest& request, const std::vector<Value>& values) {
    const ExportEntry& entry = *request.entry;
    // Held from the heading to the answer, so the trace gathered in between belongs under this
    // heading and the line state in the answer is the one this call left.
    std::lock_guard<std::mutex> lock(lineMutex_);
    std::string heading = "-- " + std::string(entry.name);
    for (const std::string& word : request.words) heading += " " + word;
    log_.append({heading});
    const LineView before = line_.view();
    std::string openReason;
    Outcome outcome;
    if (entry.shape == Shape::Open) {
        // Only opens are captured, since the text is used solely to explain why an open failed.
        // The capture ends with this block, before the line and trace are updated.
        DebugCapture capture;
        outcome = entry.call(values, request.timeout);
        openReason = capture.text();
    } else {
        outcome = entry.call(values, request.timeout);
    }
    // For a ByCall export the first argument is read as the port number, so each such table entry
    // must put the port first. The session follows only when the result is 0.
    if (entry.port == PortUse::ByCall && outcome.result == 0) session_.adoptOpenPort(values[0].number);
    line_.afterCall(entry, values, outcome, openReason);
    // Comes after the call and passes on what its last byte is, so that this call's lines are in
    // the log before the page has its answer.
    collectTrace(lastByteOf(entry, outcome));
    json answer = outcomeJson(entry, outcome);
    if (entry.shape == Shape::Open && outcome.result != 0) answer["note"] = openFailureNote(before, openReason);
    answer["line"] = lineJson();
    return answer;
}

HttpResponse ConsoleApi::trace(const std::map<std::string, std::string>& query) {
    std::size_t after = 0;
    auto found = query.find("after");
    if (found != query.end()) {
        const std::string& text = found->second;
        // Eighteen digits at most keep the number below 10^18, which fits in 64 bits, so
        // std::stoull cannot throw. Signs and blanks, which std::stoull would accept, are refused
        // as well.
        if (text.empty() || text.size() > 18 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return errorResponse(400, "\"after\" must be an entry number");
        after = static_cast<std::size_t>(std::stoull(text));
    }
    // Gathers new lines first, so the answer includes them. The page passes the returned "next" as
    // its following "after" to read on without repeats. lineMutex_ is not taken here, so this
    // request does not queue for it behind a running call.
    collectTrace();
    std::size_t first = 0;
    std::size_t next = 0;
    std::vector<std::string> lines = log_.since(after, first, next);
    return jsonResponse(200, json{{"first", first}, {"next", next}, {"lines", lines}});
}

HttpResponse ConsoleApi::preview() const {
    HttpResponse response;
    response.body = session_.previewSvg();
    if (response.body.empty()) return errorResponse(404, "this build of the console draws no card preview");
    response.contentType = "image/svg+xml";
    return response;
}

HttpResponse ConsoleApi::status() {
    json items = json::array();
    {
        // One lock covers all the status calls, so no other request's call can fall between them.
        // The block ends before the answer is built, which lets a waiting call go ahead.
        std::lock_guard<std::mutex> lock(lineMutex_);
        log_.append({"-- status"});
        for (const char* name : kStatusExports) {
            const ExportEntry* entry = findExport(name);
            const Outcome outcome = entry->call({}, options_.timeoutMs);
            line_.afterCall(*entry, {}, outcome, "");
            items.push_back(outcomeJson(*entry, outcome));
            // Each call's trace once its own last byte has come.
            collectTrace(lastByteOf(*entry, outcome));
        }
    }
    json answer{{"items", items}, {"line", lineJson()}};
    // simulator() is used only after onSimulator() has said that there is one, so "device" is
    // absent with a real port.
    if (session_.onSimulator()) answer["device"] = session_.simulator()->cardSummary();
    return jsonResponse(200, answer);
}

// Must not take lineMutex_ itself: callOnLine(), reconnect() and connect() use it while holding
// that lock, and a std::mutex cannot be locked twice by one thread.
json ConsoleApi::lineJson() const {
    const LineView line = line_.view();
    return json{{"port", line.port},
                {"state", conditionName(line.condition)},
                {"settings", line.settings},
                {"reason", line.reason},
                {"simulator", session_.onSimulator()}};
}

HttpResponse ConsoleApi::lineState() const { return jsonResponse(200, lineJson()); }

HttpResponse ConsoleApi::reconnect() {
    std::lock_guard<std::mutex> lock(lineMutex_);
    // Read under the lock, so a connect() that has just finished on another port is the one
    // reopened. Whether the open worked is told by the line state in the answer, not by the HTTP
    // status.
    const int port = line_.view().port;
    log_.append({"-- Reconnect COM" + std::to_string(port)});
    line_.open(port);
    collectTrace();
    return jsonResponse(200, lineJson());
}

HttpResponse ConsoleApi::connect(const std::string& body) {
    const json request = json::parse(body, nullptr, false);
    // The checks run from left to right, so the number is read only once it is known to be there
    // and whole. It is compared as long long because a direct conversion to int could turn
    // 4294967299 into 3 and pass the range check.
    if (request.is_discarded() || !request.is_object() || !request.contains("port") ||
        !request["port"].is_number_integer() || request["port"].get<long long>() < 0 ||
        request["port"].get<long long>() > kHighestPort)
        return errorResponse(400, "\"port\" must be a COM port number from 0 to " + std::to_string(kHighestPort));
    const int port = request["port"].get<int>();
    std::lock_guard<std::mutex> lock(lineMutex_);
    log_.append({"-- Connect COM" + std::to_string(port)});
    line_.open(port);
    collectTrace();
    return jsonResponse(200, lineJson());
}

HttpResponse ConsoleApi::ports(bool probe) {
    std::ostringstream warnings;
    std::vector<SerialPort> found = findSerialPorts(warnings);
    if (probe) {
        // The library keeps one port open at a time: the line is closed
        // while the probe opens the others, then opened again.
        std::lock_guard<std::mutex> lock(lineMutex_);
        log_.append({"-- probe of the serial ports"});
        // suspend() and resume() must enclose the probe inside the one lock; otherwise another
        // request could use the line while it is closed.
        line_.suspend();
        probePorts(found, line_.baud());
        line_.resume();
        collectTrace();
    }
    json list = json::array();
    // The probe flag goes to portJson() too, so that it can tell a list that was probed from one
    // that was only found.
    for (const SerialPort& port : found) list.push_back(portJson(port, probe));
    return jsonResponse(200, json{{"ports", list}, {"warnings", warnings.str()}, {"line", lineJson()}});
}

void ConsoleApi::collectTrace(LastByte last) {
    // Taking the lines and appending them is one step under this lock; without it two requests
    // could take batches in one order and log them in the other. The locks nest as lineMutex_,
    // collectMutex_, then the log's own, and new code must keep that order to avoid a deadlock.
    std::lock_guard<std::mutex> lock(collectMutex_);
    log_.append(session_.takeTrace(last));
}

}  // namespace quarnctl
