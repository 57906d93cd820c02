// The console's HTTP server: HTTP/1.1 on 127.0.0.1 only, one thread a
// connection, each request handed to a handler (console_api.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "console/console_api.h"

namespace quarnctl {

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpServer(Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free port the system picks).
    bool listen(unsigned short port, std::string& error);
    unsigned short port() const;

    // Serves until stop(), a handler's stopServer, or SIGINT or SIGTERM;
    // then ends every connection and returns. False when a signal ended it
    // while a call was still under way: that call's thread still runs.
    bool run();
    // Safe from any thread.
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quarnctl
