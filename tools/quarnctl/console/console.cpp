#include "console/console.h"

#include <vector>

#include "console/console_api.h"
#include "console/console_line.h"
#include "console/console_server.h"
#include "open_reason.h"
#include "os/random_token.h"
#include "run.h"
#include "session.h"
#include "cli/values.h"

namespace quarnctl {

namespace {

constexpr std::int32_t kHighestListenPort = 65535;

// The console's own words: --listen PORT, and the global options, which
// may also stand after the command ("quarnctl console --port 1").
bool parseConsoleWords(const Options& global, Options& options, unsigned short& listenPort, std::string& error) {
    options = global;
    options.command.clear();
    options.words.clear();
    std::vector<std::string> rest{"quarnctl"};
    const std::vector<std::string>& words = global.words;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string value;
        const OptionValue listen = takeValue(words, i, "--listen", value);
        if (listen == OptionValue::Absent) {
            rest.push_back(words[i]);
            continue;
        }
        if (listen == OptionValue::Missing) {
            error = "--listen needs a value";
            return false;
        }
        ParseError parseError;
        std::optional<std::int32_t> port = parseInt(value, parseError);
        if (!port || *port < 0 || *port > kHighestListenPort) {
            error = "--listen takes a TCP port from 0 (any free one) to 65535, not '" + value + "'";
            return false;
        }
        listenPort = static_cast<unsigned short>(*port);
    }
    std::vector<const char*> argv;
    for (const std::string& word : rest) argv.push_back(word.c_str());
    if (!parseOptions(static_cast<int>(argv.size()), argv.data(), options, error)) return false;
    if (!options.command.empty()) {
        error = "console takes only --listen PORT and the options, not '" + options.command + "'";
        return false;
    }
    return true;
}

}  // namespace

void printConsoleHelp(std::ostream& out) {
    out << "usage: quarnctl [--port N] [--baud B] [--timeout MS] console [--listen PORT]\n"
           "\n"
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
           "port (default: any free one). The page's Stop button or Ctrl-C ends it.\n";
}

int runConsole(const Options& global, std::ostream& out, std::ostream& err) {
    if (asksForHelp(global.words)) {
        printConsoleHelp(out);
        return kExitSuccess;
    }
    Options options;
    unsigned short listenPort = 0;
    std::string error;
    if (!parseConsoleWords(global, options, listenPort, error)) {
        err << "quarnctl: " << error << "\n";
        return kExitUsage;
    }
    // The page shows the line, so the built-in simulator is always tapped.
    options.trace = true;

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
    DebugCapture capture;
    const bool opened = session.open(error);
    const std::string reason = capture.text();
    if (!opened)
        err << "quarnctl: " << error << "; commands that need the port fail until OpenCom succeeds\n";
    ConsoleLine line(session, session.port(), options.baud, opened, reason.empty() ? error : reason);

    ConsoleApi api(options, session, line, *token);
    HttpServer server([&api](const HttpRequest& request) { return api.handle(request); });
    if (!server.listen(listenPort, error)) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    api.setListenPort(server.port());
    out << "console: http://127.0.0.1:" << server.port() << "/?token=" << *token << "\n"
        << "console: open that URL in a browser; the page's Stop button or Ctrl-C ends the console" << std::endl;
    server.run();
    out << "console: stopped" << std::endl;
    return kExitSuccess;
}

}  // namespace quarnctl
