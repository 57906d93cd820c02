// The libpq functions the queue's backend calls, found when a queue is
// first reached rather than linked: libpq's own libraries (TLS, Kerberos,
// LDAP) would otherwise cost most of every quarnctl start.
#pragma once

#include <libpq-fe.h>

#include <string>

namespace quarnctl::queue {

struct LibpqFunctions {
    decltype(&::PQconnectdbParams) connectdbParams;
    decltype(&::PQstatus) status;
    decltype(&::PQerrorMessage) errorMessage;
    decltype(&::PQfinish) finish;
    decltype(&::PQexec) exec;
    decltype(&::PQclear) clear;
    decltype(&::PQsetnonblocking) setnonblocking;
    decltype(&::PQsendQuery) sendQuery;
    decltype(&::PQsendQueryParams) sendQueryParams;
    decltype(&::PQgetResult) getResult;
    decltype(&::PQresultStatus) resultStatus;
    decltype(&::PQntuples) ntuples;
    decltype(&::PQnfields) nfields;
    decltype(&::PQgetisnull) getisnull;
    decltype(&::PQgetvalue) getvalue;
    decltype(&::PQisBusy) isBusy;
    decltype(&::PQsocket) socket;
    decltype(&::PQconsumeInput) consumeInput;
};

// libpq's functions, loaded once for the process; null with `error` when
// libpq (Debian's libpq5) is not installed or lacks one of them.
const LibpqFunctions* libpqFunctions(std::string& error);

}  // namespace quarnctl::queue
