#include "core/open_reason.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "QuarnDll.h"
#include "core/session.h"
#include "os/system.h"

namespace quarnctl {

DebugCapture::DebugCapture() : file_(makeTempFile("quarnctl-debug-")), previous_(environmentValue("QUARN_DEBUG")) {
    if (!file_.empty()) setEnvironment("QUARN_DEBUG", file_);
}

DebugCapture::~DebugCapture() {
    end();
    if (!file_.empty()) std::remove(file_.c_str());
}

void DebugCapture::end() {
    if (ended_) return;
    ended_ = true;
    setEnvironment("QUARN_DEBUG", previous_);
}

std::string DebugCapture::text() {
    end();
    if (file_.empty()) return "";
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    std::remove(file_.c_str());
    file_.clear();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

int openComWithReason(int port, std::uint32_t baud, std::string& reason) {
    DebugCapture capture;
    const int opened = OpenCom(port, kByteSize, kOneStopBit, kEvenParity, baud);
    reason = capture.text();
    return opened;
}

}  // namespace quarnctl
