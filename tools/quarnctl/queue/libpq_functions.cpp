/*
 * Opens libpq at run time and fills one table with the addresses of its functions. The first call
 * of libpqFunctions() runs load(), which looks up each name through find(); later calls get the
 * same table or the same failure text.
 */
#include "queue/libpq_functions.h"

#include <dlfcn.h>

namespace quarnctl::queue {

namespace {

constexpr const char* kLibpq = "libpq.so.5";

// The field's type decides the cast and nothing checks it against `name`, so each name must be the
// one its field was declared from.
template <typename Function>
bool find(void* library, const char* name, Function& function, std::string& failure) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    // Keeps the first missing name only; later lookups do not overwrite it.
    if (!function && failure.empty()) failure = std::string(kLibpq) + " has no " + name;
    return function != nullptr;
}

// Loads libpq and its functions; the text of what failed, or empty.
std::string load(LibpqFunctions& f) {
    // RTLD_NOW resolves the library's own symbols here, so that a broken installation fails at
    // this line and not in a later call.
    void* library = ::dlopen(kLibpq, RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::string("cannot load ") + kLibpq + " (install libpq5): " + ::dlerror();
    std::string failure;
    find(library, "PQconnectdbParams", f.connectdbParams, failure);
    find(library, "PQstatus", f.status, failure);
    find(library, "PQerrorMessage", f.errorMessage, failure);
    find(library, "PQfinish", f.finish, failure);
    find(library, "PQexec", f.exec, failure);
    find(library, "PQclear", f.clear, failure);
    find(library, "PQsetnonblocking", f.setnonblocking, failure);
    find(library, "PQsendQuery", f.sendQuery, failure);
    find(library, "PQsendQueryParams", f.sendQueryParams, failure);
    find(library, "PQgetResult", f.getResult, failure);
    find(library, "PQresultStatus", f.resultStatus, failure);
    find(library, "PQntuples", f.ntuples, failure);
    find(library, "PQnfields", f.nfields, failure);
    find(library, "PQgetisnull", f.getisnull, failure);
    find(library, "PQgetvalue", f.getvalue, failure);
    find(library, "PQisBusy", f.isBusy, failure);
    find(library, "PQsocket", f.socket, failure);
    find(library, "PQconsumeInput", f.consumeInput, failure);
    return failure;  // the library stays loaded for the process
}

}  // namespace

const LibpqFunctions* libpqFunctions(std::string& error) {
    static LibpqFunctions functions{};
    // A failure is remembered too: the load is not tried again in this process.
    static const std::string failure = load(functions);  // once, whichever thread comes first
    if (!failure.empty()) {
        error = failure;
        return nullptr;
    }
    return &functions;
}

}  // namespace quarnctl::queue
