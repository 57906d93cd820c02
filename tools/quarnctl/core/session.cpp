#include "core/session.h"

#include "QuarnDll.h"
#include "os/system.h"

namespace quarnctl {

bool Session::prepare(std::ostream& err, std::string& error) {
    if (simulator_ || portTrace_) return true;
    if (options_.port) {
        if (!options_.device.empty() && !mapDevice(*options_.port, options_.device, error)) return false;
        if (!options_.trace) return true;
        portTrace_ = std::make_unique<PortTrace>();
        return portTrace_->start(error);
    }
    simulator_ = startSimulatedLine(kHighestPort, options_.trace, error);
    if (!simulator_) return false;
    err << "quarnctl: no --port given: talking to the built-in simulator on " << simulator_->devicePath() << " as COM"
        << kSimulatorPort << " (QUARN_COM0 to QUARN_COM" << kHighestPort << " lead to it)\n";
    return true;
}

bool Session::open(std::string& error) {
    if (OpenCom(port(), kByteSize, kOneStopBit, kEvenParity, options_.baud) != 0) {
        error = "could not open COM" + std::to_string(port()) + " (OpenCom returned -1); quarnctl doctor --port " +
                std::to_string(port()) + " tells why";
        return false;
    }
    openPort_ = port();
    return true;
}

void Session::adoptOpenPort(int portNumber) { openPort_ = portNumber; }

void Session::close() {
    if (openPort_ < 0) return;
    CloseCom(openPort_);
    openPort_ = -1;
}

void Session::drawCard() {
    if (!portTrace_ || picture_) return;
    picture_ = makeCardPicture();
    if (!picture_) return;
    CardPicture* picture = picture_.get();
    portTrace_->hostBytes = [picture](const std::vector<std::uint8_t>& bytes) { picture->hostBytes(bytes); };
}

std::string Session::previewSvg() const {
    if (simulator_) return simulator_->previewSvg();
    return picture_ ? picture_->previewSvg() : "";
}

std::vector<std::string> Session::takeTrace(LastByte last) {
    // The library writes its own trace before a call returns: nothing to wait for.
    if (portTrace_) return portTrace_->take();
    if (!simulator_ || !options_.trace) return {};
    return simulator_->takeTrace(last);
}

}  // namespace quarnctl
