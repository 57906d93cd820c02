#include "issue/card_preview.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "QuarnDll.h"
#include "builtin_sim/line.h"
#include "os/system.h"
#include "core/options.h"
#include "core/session.h"

namespace quarnctl::issue {

namespace {

// The sheet holds ten cards to a row at half size, each below a caption strip 24 units high.
constexpr int kSheetColumns = 10;
constexpr double kSheetScale = 0.5;
constexpr int kCaption = 24;

// The built-in simulator points every COM port at itself through the
// QUARN_COM variables; they are put back once the pictures are made, so
// that the run itself reaches the port the user named.
class ComVariables {
public:
    ComVariables() {
        for (int port = 0; port <= kHighestPort; ++port) saved_[port] = environmentValue(variable(port));
    }
    ~ComVariables() {
        // An empty value is taken as none.
        for (const auto& [port, value] : saved_) setEnvironment(variable(port), value);
    }

private:
    static std::string variable(int port) { return "QUARN_COM" + std::to_string(port); }
    std::map<int, std::string> saved_;
};

// Card 7 gives "card-0007.svg". Four digits keep the files in card order when sorted by name, up
// to card 9999; larger numbers just grow longer.
std::string cardFile(std::size_t card, const char* suffix) {
    char name[32];
    std::snprintf(name, sizeof name, "card-%04zu%s", card, suffix);
    return name;
}

// The SVG document without its XML declaration, to nest in the sheet.
std::string nested(const std::string& svg) {
    // An XML declaration may stand only at the very start of a document, so a copy inside the
    // sheet would make it malformed.
    const std::size_t at = svg.find("<svg");
    return at == std::string::npos ? svg : svg.substr(at);
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// The width and height the card's SVG declares.
void svgSize(const std::string& svg, double& width, double& height) {
    // The leading space in " width" keeps "stroke-width" from matching. The first match counts,
    // and atof stops at the closing quote; an attribute that isn't there gives 0.
    auto attribute = [&](const char* name) {
        const std::size_t at = svg.find(std::string(name) + "=\"");
        return at == std::string::npos ? 0.0 : std::atof(svg.c_str() + at + std::strlen(name) + 2);
    };
    width = attribute(" width");
    height = attribute(" height");
}

// Sends the card's layout to a fresh built-in simulator and writes its
// picture to `path`; the picture's SVG in `svg`.
bool pictureCard(const Prepared& p, std::size_t card, std::int32_t timeoutMs, const std::string& path, std::string& svg,
                 std::string& error) {
    // A fresh device for each card: nothing of the card before shows.
    std::unique_ptr<SimulatedLine> line = startSimulatedLine(kHighestPort, false, error);
    if (!line) {
        error = "the pictures are made by the built-in simulator: " + error;
        return false;
    }
    if (OpenCom(kSimulatorPort, kByteSize, kOneStopBit, kEvenParity, kDefaultBaud) != 0) {
        error = "could not open the built-in simulator for the preview";
        return false;
    }
    CardCalls calls;
    if (!p.calls(card, calls, error)) return false;
    for (std::size_t i = 0; i < calls.printCall; ++i) {
        const CardCall& call = calls.calls[i];
        call.entry->call(call.args, timeoutMs);
    }
    CloseCom(kSimulatorPort);
    std::string note;
    if (!line->writePreview(path, note)) {
        error = note;
        return false;
    }
    svg = line->previewSvg();
    return true;
}

// The card's place on the contact sheet: its name above its picture, at
// half size, `kSheetColumns` to a row.
std::string sheetCell(std::size_t card, const std::string& caption, const std::string& svg, double width,
                      double height) {
    const int column = static_cast<int>((card - 1) % kSheetColumns);
    const int row = static_cast<int>((card - 1) / kSheetColumns);
    const double x = column * width * kSheetScale;
    const double y = row * (height * kSheetScale + kCaption);
    return "<g transform=\"translate(" + std::to_string(x) + "," + std::to_string(y) +
           ")\">\n<text x=\"4\" y=\"16\" "
           "font-family=\"monospace\" font-size=\"14\">" +
           escaped(caption) + "</text>\n<g transform=\"translate(0," + std::to_string(kCaption) + ") scale(" +
           std::to_string(kSheetScale) + ")\">\n" + nested(svg) + "</g>\n</g>\n";
}

// The contact sheet of `cards` cells, each card `width` by `height`.
bool writeSheet(const std::string& path, const std::string& cells, std::size_t cards, double width, double height,
                std::string& error) {
    const std::size_t rows = (cards + kSheetColumns - 1) / kSheetColumns;
    const std::size_t columns = cards < kSheetColumns ? cards : kSheetColumns;
    std::ofstream file(path);
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
         << columns * width * kSheetScale << "\" height=\"" << rows * (height * kSheetScale + kCaption) << "\">\n"
         << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
         << cells << "</svg>\n";
    if (!file.flush()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

bool writeCardPreviews(const Prepared& p, const std::string& dir, std::int32_t timeoutMs, std::ostream& out,
                       std::string& error) {
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made) {
        error = "cannot make the preview folder " + dir + ": " + made.message();
        return false;
    }
    // "cards" and "cards/" name one folder, and its files as "cards/...".
    const auto in = [&dir](const std::string& name) { return (std::filesystem::path(dir) / name).generic_string(); };
    ComVariables restoredAfter;
    std::string sheet;
    double width = 0, height = 0;
    for (std::size_t card = 1; card <= p.count(); ++card) {
        std::string svg;
        if (!pictureCard(p, card, timeoutMs, in(cardFile(card, ".svg")), svg, error)) return false;
        if (card == 1) svgSize(svg, width, height);
        sheet += sheetCell(card, cardName(p.card, p.list, card), svg, width, height);
    }
    const std::string sheetPath = in("contact-sheet.svg");
    if (!writeSheet(sheetPath, sheet, p.count(), width, height, error)) return false;
    std::string png;
    const bool pictures = writePngBeside(sheetPath, png);
    out << "preview: " << p.count() << (p.count() == 1 ? " card" : " cards") << " in " << dir << " ("
        << cardFile(1, ".svg") << " to " << cardFile(p.count(), ".svg") << ") and " << sheetPath
        << (pictures ? ", with PNG beside each" : " (" + png + ")") << "\n";
    return true;
}

}  // namespace quarnctl::issue
