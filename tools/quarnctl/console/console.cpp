/*
 * Starts the console: checks the options, makes a token, opens the line, and serves requests until
 * a stop. runConsole() builds the session, line, API and server in that order, each on top of the
 * ones before, and reports the URL once the TCP port is known. A port that fails to open does not
 * end the console, while a missing token, a failed session preparation or a failed listen does.
 * addConsoleCommand() ties this to the command line and offers --queue only when it is given a
 * function that makes the queue's pages.
 */
#include "console/console.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "console/console_api.h"
#include "console/console_line.h"
#include "console/console_server.h"
#include "core/open_reason.h"
#include "os/random_token.h"
#include "core/exit_status.h"
#include "core/session.h"
#include "exports/values.h"
#include "command_line/parse_command_line.h"

namespace quarnctl {

namespace {

constexpr std::int32_t kHighestListenPort = 65535;

// Runs while the command line is parsed, so a bad port is refused before anything opens. The range
// is checked ahead of the cast, which would otherwise turn 65536 into 0 and so into "any free
// port".
std::uint16_t listenPortOf(const std::string& word) {
    ParseError error;
    const std::optional<std::int32_t> port = parseInt(word, error);
    if (!port || *port < 0 || *port > kHighestListenPort)
        quarn::tools::refuseValue("--listen takes a TCP port from 0 (any free one) to 65535, not '" + word + "'");
    return static_cast<std::uint16_t>(*port);
}

constexpr const char* kConsoleHelp =
    "Serves a console page on 127.0.0.1 and prints its URL: a control for every\n"
    "export with its arguments checked as on the command line, each result by name,\n"
    "number and message with the status byte and data, the decoded line as it\n"
    "happens, the card preview as layout commands go out and a status panel.\n"
    "Against the built-in simulator unless --port is given; with --port the line\n"
    "comes from the library's own trace (QUARN_TRACE) and the preview is drawn from\n"
    "the layout calls sent since the console started. The header tells the line's\n"
    "state (open, closed, lost, not answering) and whether the console answers;\n"
    "Reconnect opens the port again, and a port picker lists the serial ports.\n"
    "\n"
    "The URL carries a random token that every request must give; requests from\n"
    "other web pages (another Origin or Host) are refused. --listen picks the TCP\n"
    "port (default: any free one). A call's timeout is at most ";

constexpr const char* kConsoleHelpEnd =
    " ms: the console\n"
    "takes one call at a time. The page's Stop button, Ctrl-C or SIGTERM ends it, at\n"
    "once even while a call waits for a silent device.\n"
    "\n"
    "--queue URL adds a page for the card queue at that database (its URL is printed\n"
    "too): each run's counts and cards a minute, the live stations and the uncertain\n"
    "cards, refreshed, with mark-done and reissue for each behind a confirmation.\n"
    "The database's URL, password and all, stays in the console: the page never sees it.";

// When queuePages is null the --queue option is not registered and queueUrl stays empty.
// runConsole() relies on this when it calls through the pointer after testing only the URL.
struct ConsoleWords {
    std::uint16_t listenPort = 0;
    std::string queueUrl;
    QueuePages queuePages = nullptr;
};

int runConsole(const Options& given, const ConsoleWords& words, std::ostream& out, std::ostream& err) {
    Options options = given;
    std::string error;
    // The page shows the line, so the built-in simulator is always tapped.
    options.trace = true;

    // The help text and the check on a single call's timeout use the same limit, so the default
    // taken from --timeout cannot exceed what a request may ask for.
    if (options.timeoutMs > kLongestCallTimeoutMs) {
        err << "quarnctl: the console's calls take a timeout of at most " << kLongestCallTimeoutMs
            << " ms, not --timeout " << options.timeoutMs << "\n";
        return kExitUsage;
    }
    const std::optional<std::string> token = randomToken();
    if (!token) {
        err << "quarnctl: the system's random source gave no token; the console does not start without one\n";
        return kExitFailure;
    }
    Session session(options);
    if (!session.prepare(err, error)) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    session.drawCard();
    // The capture has to exist before open() and be read right after it, so that the text belongs
    // to this open alone.
    DebugCapture capture;
    const bool opened = session.open(error);
    const std::string reason = capture.text();
    // Only a warning: the page still starts and can open the port again or pick another one.
    if (!opened) err << "quarnctl: " << error << "; commands that need the port fail until OpenCom succeeds\n";
    // The captured text is preferred as the reason shown on the page, and the session's own error
    // stands in when nothing was captured.
    ConsoleLine line(session, session.port(), options.baud, opened, reason.empty() ? error : reason);

    ConsoleApi api(options, session, line, *token);
    if (!words.queueUrl.empty()) api.addPages(words.queuePages(words.queueUrl, *token));
    // The handler refers to api by reference. The server is declared after api and so is destroyed
    // first, which keeps the reference valid for the server's whole life.
    HttpServer server([&api](const HttpRequest& request) { return api.handle(request); });
    if (!server.listen(words.listenPort, error)) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    // Has to come between listen() and run(). With --listen 0 the real port is known only once the
    // socket is bound, and until it is set the API accepts no Host header.
    api.setListenPort(server.port());
    out << "console: http://127.0.0.1:" << server.port() << "/?token=" << *token << "\n";
    if (!words.queueUrl.empty())
        out << "console: the queue's page: http://127.0.0.1:" << server.port() << "/queue?token=" << *token << "\n";
    out << "console: open that URL in a browser; the page's Stop button or Ctrl-C ends the console" << std::endl;
    if (!server.run()) {
        // The call under way still holds the library's port lock, which
        // closing the port would wait for: the process ends without it,
        // and the system closes the port.
        out << "console: stopped by a signal while a call was under way" << std::endl;
        // _Exit runs no destructors and need not flush streams, so the message above must end in
        // std::endl to be sure of appearing.
        std::_Exit(kExitSuccess);
    }
    out << "console: stopped" << std::endl;
    return kExitSuccess;
}

}  // namespace

void addConsoleCommand(CLI::App& tool, CommandRun& chosen, QueuePages queuePages) {
    auto words = std::make_shared<ConsoleWords>();
    words->queuePages = queuePages;
    CLI::App* console = addCommand(tool, chosen, "console",
                                   "every export, the line and the card in a browser page on 127.0.0.1",
                                   [words](const Options& options, std::ostream& out, std::ostream& err) {
                                       return runConsole(options, *words, out, err);
                                   });
    // The limit is inserted from the constant, so the help follows when the constant changes.
    console->footer(kConsoleHelp + std::to_string(kLongestCallTimeoutMs) + kConsoleHelpEnd);
    console
        ->add_option_function<std::string>(
            "--listen", [words](const std::string& word) { words->listenPort = listenPortOf(word); },
            "the TCP port to serve on (default: any free one)")
        ->type_name("PORT");
    if (queuePages)
        console
            ->add_option("--queue", words->queueUrl,
                         "also serve the card queue's page (/queue): its runs, stations and uncertain cards")
            ->type_name("URL");
}

}  // namespace quarnctl
