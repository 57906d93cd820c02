/*
 * Opens a port with QUARN_DEBUG pointed at a temporary file for the length of the call, then
 * returns the file's text as the reason.
 */
#include "open_reason.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "QuarnDll.h"
#include "session.h"
#include "system.h"

namespace quarnctl {

namespace {

std::string readDebugText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

int openComWithReason(int port, std::uint32_t baud, std::string& reason) {
    const std::string debugFile = makeTempFile("quarnctl-debug-");
    const std::string previousDebug = environmentValue("QUARN_DEBUG");
    // Without a temporary file the open still goes ahead, only with an empty reason.
    if (!debugFile.empty()) setEnvironment("QUARN_DEBUG", debugFile);
    const int opened = OpenCom(port, kByteSize, kOneStopBit, kEvenParity, baud);
    // Put back before the file is removed, so that later calls are not sent to it.
    setEnvironment("QUARN_DEBUG", previousDebug);
    reason = debugFile.empty() ? "" : readDebugText(debugFile);
    if (!debugFile.empty()) std::remove(debugFile.c_str());
    return opened;
}

}  // namespace quarnctl
