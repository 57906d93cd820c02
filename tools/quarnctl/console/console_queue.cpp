/*
 * Serves the card queue's page, its script and its two API paths by turning requests into calls of
 * the queue's own functions. Those write their messages to string streams, which messageOf()
 * cleans for the answer. No state is kept between requests; the handler holds only the URL and the
 * token.
 */
#include "console/console_queue.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include "queue/operator.h"

namespace quarnctl {

namespace {

using nlohmann::json;

// The queue's messages as the command line says them, without its
// "quarnctl: " in front of each line.
std::string messageOf(const std::string& said) {
    // "quarnctl: a\nquarnctl: b\n" becomes "a\nb": newlines go between lines only, so the last one
    // is dropped.
    std::string out;
    std::istringstream lines(said);
    const std::string prefix = "quarnctl: ";
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
        out += (out.empty() ? "" : "\n") + line;
    }
    return out;
}

HttpResponse status(const std::string& url) {
    std::ostringstream err;
    std::string body;
    if (!queue::statusJson(url, "", body, err)) return errorResponse(502, messageOf(err.str()));
    HttpResponse response;
    response.body = body;
    return response;
}

// The same decision as `queue mark-done|reissue`, recorded by the same
// function with who decided and when.
HttpResponse decide(const std::string& url, const std::string& body) {
    // With exceptions off, malformed JSON gives a value that is no object; text() then returns ""
    // for each field and the check below answers 400.
    const json request = json::parse(body, nullptr, false);
    const auto text = [&request](const char* name) {
        return request.is_object() && request.contains(name) && request[name].is_string()
                   ? request[name].get<std::string>()
                   : std::string();
    };
    const std::string run = text("run"), card = text("card"), decision = text("decision");
    // The decision must be checked here, because decideCard() gets only a bool: any word but
    // "reissue" would count as mark-done.
    if (run.empty() || card.empty() || (decision != "mark-done" && decision != "reissue"))
        return errorResponse(400,
                             "the body must be {\"run\": NAME, \"card\": KEY-OR-NUMBER, \"decision\": "
                             "\"mark-done\" or \"reissue\"}");
    std::ostringstream out, err;
    if (queue::decideCard(url, run, card, decision == "reissue", out, err) != 0)
        return errorResponse(409, messageOf(err.str()));
    return jsonResponse(200, json{{"message", messageOf(out.str())}});
}

}  // namespace

MorePages queuePages(const std::string& url, const std::string& token) {
    MorePages pages;
    pages.routes = {{"/queue", "GET"}, {"/queue.js", "GET"}, {"/api/queue", "GET"}, {"/api/queue/decide", "POST"}};
    // Captures copies, since the handler is called after queuePages() has returned.
    pages.handle = [url, token](const HttpRequest& request, const std::string& path) {
        if (path == "/queue") return embeddedPage("queue.html", token);
        if (path == "/queue.js") return embeddedPage("queue.js", token);
        if (path == "/api/queue") return status(url);
        // Whatever path is left counts as a decision, so a new route needs its own branch above.
        return decide(url, request.body);
    };
    return pages;
}

}  // namespace quarnctl
