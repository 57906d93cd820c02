/*
 * Draws a card as an SVG picture from the frames kept in a State, then has an outside converter
 * turn the saved SVG into a PNG. The read functions turn raw frame bytes into small structs, or
 * into nothing when a frame cannot be read; the drawing functions write those structs as SVG
 * elements measured in dots. One running total of unreadable items passes through the surface and
 * the panel, so the panel prints it last. renderPreviewSvg joins the pieces in memory;
 * writePreview saves them and closes the file before writePng starts a converter on it.
 */
#include "preview/preview.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "preview/text_metrics.h"
#include "decode/fields.h"
#include "layout/image_line.h"

// POSIX leaves this declaration to the program; run() hands it to the converter so that the child
// gets the same environment.
extern char** environ;

namespace quarn::sim {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Side, in dots, of the square drawn for a stored image. A placement carries the image's number
// but no dots, so a crossed box stands for the picture.
constexpr int kStoredImageSize = 64;
// Bytes in one full row, eight dots each. readExpanded checks columns against it, and
// expandedImages wraps its data by it.
constexpr int kRowBytes = kSurfaceWidth / 8;

// Where things go on the picture, in dots.
constexpr int kSurfaceLeft = 34;
// The margin above the surface holds the two caption lines (y 16 and 28) and the scale's numbers,
// which stand at 44 - 4 = 40.
constexpr int kSurfaceTop = 44;
constexpr int kPanelLeft = kSurfaceLeft + kSurfaceWidth + 34;
constexpr int kPanelWidth = 210;
constexpr int kPictureWidth = kPanelLeft + kPanelWidth;
constexpr int kPictureHeight = kSurfaceTop + kSurfaceHeight + 24;
// One-byte glyphs come out 1 * 8 * 3 = 24 units wide and two-byte glyphs 48.
constexpr int kGlyphScale = 3;
// Applies to the SVG's width and height attributes alone. The viewBox stays in dots, so no drawing
// function has to multiply by it.
constexpr int kScale = 2;  // pixels a dot in the PNG

// The field must come from a parse of these same bytes: its offset and length are used unchecked.
std::optional<int> fieldValue(const Bytes& p, Field f) { return decimalValue(p.data() + f.at, f.length); }

// Copies the bytes out, so the result outlives the buffer that was parsed. As with fieldValue, the
// field must belong to `p`.
Bytes fieldBytes(const Bytes& p, Field f) {
    const auto from = p.begin() + static_cast<std::ptrdiff_t>(f.at);
    return Bytes(from, from + static_cast<std::ptrdiff_t>(f.length));
}

// A text or stored image and its place. readPlacement lets through directions 0 to 3 alone, which
// frameTransform relies on to index its table. `last` stays raw and is escaped when drawn.
struct Placement {
    int direction = 0;
    int x = 0;
    int y = 0;
    Bytes last;  // the text, or the image number's field
};

// "d,x,y,rest" of the "A" and "B" frames.
std::optional<Placement> readPlacement(const std::string& item) {
    Bytes p(item.begin(), item.end());
    const std::optional<PlacementFields> f = placementFields(p.data(), p.size());
    if (!f) return std::nullopt;
    auto x = fieldValue(p, f->x);
    auto y = fieldValue(p, f->y);
    int direction = static_cast<int>(f->direction) - 0x30;
    // The direction arrives as an ASCII digit: 0x32 gives 2, a half turn. A value outside 0 to 3
    // makes the whole item unreadable, since there is no corner for it.
    if (!x || !y || direction < 0 || direction > 3) return std::nullopt;
    return Placement{direction, *x, *y, fieldBytes(p, f->last)};
}

// One row of dots. The row is not yet held to the surface; imageLines drops those that fall
// outside.
struct ImageLine {
    int row = 0;
    Bytes dots;  // 40 bytes
};

// A byte that is no hexadecimal digit draws as no dots.
int hexValue(std::uint8_t c) {
    const int value = hexDigitValue(c);
    return value < 0 ? 0 : value;
}

// "first,[second,]80 characters" of a "C" frame.
std::optional<ImageLine> readImageLine(const Bytes& p, int place) {
    // Works out the row from up to two numbers. `place` is the line's position in the order
    // received and serves when there is no usable second number. With a first number of 100, the
    // third line (place 2) lands on row 102; with a second number of 5 it lands on 105 whatever
    // its place.
    const std::optional<ImageLineFields> f = imageLineFields(p.data(), p.size());
    if (!f) return std::nullopt;
    std::optional<int> first = fieldValue(p, f->first);
    std::optional<int> second;
    if (f->second) second = fieldValue(p, *f->second);
    if (!first) first = 0;  // a first number of five digits is sent empty
    ImageLine line;
    line.row = (*first < 0 ? 0 : *first) + (second ? *second : place);
    // Two digits make a byte, high digit first: "A5" gives 10 * 16 + 5 = 165, so 80 characters
    // become 40 bytes.
    for (std::size_t i = f->line.at; i < p.size(); i += 2)
        line.dots.push_back(static_cast<std::uint8_t>(hexValue(p[i]) * 16 + hexValue(p[i + 1])));
    return line;
}

// An image block whose frame names the row first: its x becomes `row`, in dots down, and its y
// becomes `column`, in bytes across. `option` is reported in the SVG but does not change how the
// dots are drawn.
struct Expanded {
    int row = 0;
    int column = 0;  // in bytes
    std::uint8_t option = 0;
    Bytes data;
};

// "x,[y,]option,data" of an "M" frame.
std::optional<Expanded> readExpanded(const Bytes& p) {
    const std::optional<ExpandFields> f = expandFields(p.data(), p.size());
    // A frame without an option is unreadable, while one without y starts at column 0.
    if (!f || !f->option) return std::nullopt;
    auto x = fieldValue(p, f->x);
    if (!x) return std::nullopt;
    Expanded e;
    e.row = *x;
    if (f->y) e.column = fieldValue(p, *f->y).value_or(0);
    e.option = *f->option;
    e.data = fieldBytes(p, f->data);
    // Keeps kRowBytes - column at 1 or more; expandedImages divides by that difference.
    if (e.column < 0 || e.column >= kRowBytes) e.column = 0;
    return e;
}

// One external character. `pattern` holds the rows from the top, one byte a row or two when
// `twoByte` is set.
struct Glyph {
    bool twoByte = false;
    int kind = 0;
    int code = 0;
    Bytes pattern;
};

// "kind,code,pattern" of a "D" or "E" frame.
std::optional<Glyph> readGlyph(const Bytes& p, std::uint8_t command) {
    const std::optional<CharacterFields> f = characterFields(p.data(), p.size());
    if (!f) return std::nullopt;
    Glyph g;
    // The width comes from the frame's command, not from its parameters: 0x44 ("D") is two-byte,
    // any other is one-byte.
    g.twoByte = command == 0x44;
    g.kind = f->kind - 0x30;
    // A code that cannot be read does not lose the glyph: it is still drawn, labelled with code
    // -1.
    g.code = characterCodeValue(f->code).value_or(-1);
    g.pattern = fieldBytes(p, f->pattern);
    return g;
}

// Makes raw bytes fit for XML, both as element text and inside a quoted attribute (data-image),
// hence the quote among the escapes. Control bytes, which XML 1.0 mostly forbids, and bytes from
// 0x7F up each become one visible mark, so the number of characters shown still equals the number
// of bytes.
std::string escaped(const Bytes& text) {
    std::string out;
    for (std::uint8_t b : text) {
        switch (b) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (b >= 0x20 && b < 0x7F)
                    out += static_cast<char>(b);
                else
                    out += "\xC2\xB7";  // a middle dot for a byte that is no printable ASCII
        }
    }
    return out;
}

// The corner a direction's frame starts from, and its turn.
std::string frameTransform(const Placement& item) {
    // SVG applies the rightmost transform first: the item moves to x,y in its own frame, the frame
    // turns, then its origin goes to the corner. For direction 1 with x 10 and y 20, the turn
    // takes (10, 20) to (-20, 10), and the corner shift puts it 20 dots in from the right edge and
    // 10 down.
    static const int origin[4][2] = {{0, 0}, {kSurfaceWidth, 0}, {kSurfaceWidth, kSurfaceHeight}, {0, kSurfaceHeight}};
    std::ostringstream out;
    out << "translate(" << origin[item.direction][0] << " " << origin[item.direction][1] << ") rotate("
        << item.direction * 90 << ") translate(" << item.x << " " << item.y << ")";
    return out.str();
}

// A row of dots as black runs, `scale` units a dot.
void dotRow(std::ostream& out, const std::uint8_t* bytes, std::size_t count, int left, int top, int scale) {
    // Bit 0x80 is the leftmost dot. Joining neighbours into one rectangle keeps the SVG small:
    // 0x3C at scale 3 has dots 2 to 5 set and gives a single rectangle at left + 6, 12 wide.
    int runStart = -1;
    const int dots = static_cast<int>(count) * 8;
    // Goes one step past the last dot on purpose. That step counts as blank without reading a
    // byte, and closes a run that reaches the right edge.
    for (int d = 0; d <= dots; ++d) {
        bool on = d < dots && (bytes[d / 8] & (0x80 >> (d % 8))) != 0;
        if (on && runStart < 0) runStart = d;
        if (!on && runStart >= 0) {
            out << "<rect x=\"" << left + runStart * scale << "\" y=\"" << top << "\" width=\""
                << (d - runStart) * scale << "\" height=\"" << scale << "\"/>";
            runStart = -1;
        }
    }
}

void grid(std::ostream& out) {
    out << "<g class=\"grid\" stroke=\"#dde4ee\" stroke-width=\"0.5\">";
    // Lines come every 40 dots inside the surface; its edges are left to the outline that
    // surface() draws. Numbers come every 80, in the margins, and the vertical scale starts at 80
    // because the horizontal one already shows the 0.
    for (int x = 40; x < kSurfaceWidth; x += 40)
        out << "<line x1=\"" << x << "\" y1=\"0\" x2=\"" << x << "\" y2=\"" << kSurfaceHeight << "\"/>";
    for (int y = 40; y < kSurfaceHeight; y += 40)
        out << "<line x1=\"0\" y1=\"" << y << "\" x2=\"" << kSurfaceWidth << "\" y2=\"" << y << "\"/>";
    out << "</g>\n<g class=\"scale\" font-size=\"8\" fill=\"#778\">";
    for (int x = 0; x <= kSurfaceWidth; x += 80) out << "<text x=\"" << x - 4 << "\" y=\"-4\">" << x << "</text>";
    for (int y = 80; y <= kSurfaceHeight; y += 80) out << "<text x=\"-22\" y=\"" << y + 3 << "\">" << y << "</text>";
    out << "</g>\n";
}

void textItem(std::ostream& out, const Placement& item) {
    // The width follows from the number of bytes, not from the font.
    const int width = textWidthDots(item.last.size());
    out << "<g class=\"text\" data-direction=\"" << item.direction << "\" data-x=\"" << item.x << "\" data-y=\""
        << item.y << "\" transform=\"" << frameTransform(item) << "\">";
    if (width > 0) {
        out << "<rect width=\"" << width << "\" height=\"" << kTextHeight
            << "\" fill=\"none\" stroke=\"#4a8fe0\" stroke-width=\"0.5\"/>";
        // textLength makes the viewer stretch or squeeze the glyphs to the computed width, so the
        // text fills its box whatever font is installed.
        out << "<text x=\"0\" y=\"12.5\" font-size=\"13.2\" textLength=\"" << width
            << "\" lengthAdjust=\"spacingAndGlyphs\">" << escaped(item.last) << "</text>";
    }
    // The dot sits at the origin of the item's turned frame, marking the exact x,y it was placed
    // at. It is drawn for an empty text too, when there is no box to see.
    out << "<circle r=\"1.5\" fill=\"#e03030\"/></g>\n";
}

void storedImage(std::ostream& out, const Placement& item) {
    // The number's field is shown as received, without being parsed, so an odd value stays visible
    // in the picture.
    std::string number = escaped(item.last);
    out << "<g class=\"stored-image\" data-direction=\"" << item.direction << "\" data-x=\"" << item.x << "\" data-y=\""
        << item.y << "\" data-image=\"" << number << "\" transform=\"" << frameTransform(item) << "\"><rect width=\""
        << kStoredImageSize << "\" height=\"" << kStoredImageSize
        << "\" fill=\"#eef3e6\" stroke=\"#5a7a3a\" stroke-dasharray=\"4 2\"/>"
        << "<line x2=\"" << kStoredImageSize << "\" y2=\"" << kStoredImageSize << "\" stroke=\"#b8c8a8\"/><line x1=\""
        << kStoredImageSize << "\" y2=\"" << kStoredImageSize << "\" stroke=\"#b8c8a8\"/>"
        << "<text x=\"" << kStoredImageSize / 2 << "\" y=\"28\" font-size=\"9\" text-anchor=\"middle\">stored</text>"
        << "<text x=\"" << kStoredImageSize / 2 << "\" y=\"42\" font-size=\"9\" text-anchor=\"middle\">image " << number
        << "</text><circle r=\"1.5\" fill=\"#e03030\"/></g>\n";
}

void imageLines(std::ostream& out, const State& state, int& unreadable) {
    out << "<g class=\"image-lines\" fill=\"#000\">";
    int place = 0;
    for (const Bytes& params : state.imageLines) {
        // `place` moves on even when the line cannot be read, so one bad line does not shift those
        // after it: with a first number of 0 and no second, lines one and three still land on rows
        // 0 and 2.
        std::optional<ImageLine> line = readImageLine(params, place++);
        if (!line) {
            ++unreadable;
            continue;
        }
        // A row off the surface is left out but not counted as unreadable, since its frame was
        // understood.
        if (line->row < 0 || line->row >= kSurfaceHeight) continue;
        out << "<g class=\"image-line\" data-row=\"" << line->row << "\">";
        dotRow(out, line->dots.data(), line->dots.size(), 0, line->row, 1);
        out << "</g>";
    }
    out << "</g>\n";
}

void expandedImages(std::ostream& out, const State& state, int& unreadable) {
    for (const Bytes& params : state.expandedImages) {
        std::optional<Expanded> e = readExpanded(params);
        if (!e) {
            ++unreadable;
            continue;
        }
        // Data runs from the column to the right edge and wraps back to the same column. The row
        // count is rounded up: a width of 10 bytes and 25 bytes of data give (25 + 9) / 10 = 3
        // rows, the last holding 5 bytes.
        const std::size_t width = static_cast<std::size_t>(kRowBytes - e->column);
        const std::size_t rows = (e->data.size() + width - 1) / width;
        const int left = e->column * 8;
        // data-x and data-y keep the frame's own order, so data-x is the row in dots and data-y
        // the column in bytes.
        out << "<g class=\"expanded-image\" data-x=\"" << e->row << "\" data-y=\"" << e->column << "\" data-option=\""
            << static_cast<int>(e->option) << "\" fill=\"#1a3f8a\">";
        for (std::size_t r = 0; r < rows && e->row + static_cast<int>(r) < kSurfaceHeight; ++r) {
            const std::size_t from = r * width;
            const std::size_t count = std::min(width, e->data.size() - from);
            dotRow(out, e->data.data() + from, count, left, e->row + static_cast<int>(r), 1);
        }
        // The outline lies one dot outside the data on each side, hence the -1 and the + 2. Empty
        // data still leaves a thin box that shows where the image was placed.
        out << "<rect x=\"" << left - 1 << "\" y=\"" << e->row - 1 << "\" width=\"" << width * 8 + 2 << "\" height=\""
            << rows + 2 << "\" fill=\"none\" stroke=\"#1a3f8a\" stroke-width=\"0.5\" stroke-dasharray=\"2 1\"/></g>\n";
    }
}

// The panel beside the surface; returns the height used.
int glyphs(std::ostream& out, const State& state, int top, int& unreadable) {
    // `top` is a y within the panel's group, both coming in and going out: the returned value
    // tells panel() where the next section may start.
    out << "<text x=\"0\" y=\"" << top << "\" font-size=\"11\" font-weight=\"bold\">external characters</text>\n";
    top += 8;
    int left = 0;
    int rowHeight = 0;
    if (state.externalChars.empty()) {
        out << "<text x=\"0\" y=\"" << top + 10 << "\" font-size=\"9\" fill=\"#778\">none received</text>\n";
        return top + 22;
    }
    for (std::size_t i = 0; i < state.externalChars.size(); ++i) {
        // The commands are kept in a list parallel to the characters; an entry missing there is
        // taken as 0x45, a one-byte character.
        std::uint8_t command = i < state.externalCharCodes.size() ? state.externalCharCodes[i] : 0x45;
        std::optional<Glyph> g = readGlyph(state.externalChars[i], command);
        if (!g) {
            ++unreadable;
            continue;
        }
        const std::size_t rowBytes = g->twoByte ? 2 : 1;
        const int width = static_cast<int>(rowBytes) * 8 * kGlyphScale;
        // Rounded up, so a pattern that ends inside a row still shows it. A two-byte pattern of 72
        // bytes has 36 rows and a box 48 by 108.
        const int rows = static_cast<int>((g->pattern.size() + rowBytes - 1) / rowBytes);
        // At most 64 rows are drawn; the loop below has the same limit and the two must change
        // together, or the box would no longer fit the dots.
        const int height = std::min(rows, 64) * kGlyphScale;
        // Starts a new line when the glyph would cross the panel's edge. Two-byte glyphs step by
        // 48 + 12 = 60, so the fourth would end at 180 + 48 = 228, past 210, and three fit on a
        // line; of the one-byte ones six fit.
        if (left + width > kPanelWidth) {
            left = 0;
            top += rowHeight;
            rowHeight = 0;
        }
        out << "<g class=\"external-char\" data-kind=\"" << g->kind << "\" data-code=\"" << g->code
            << "\" data-width=\"" << rowBytes * 8 << "\" transform=\"translate(" << left << " " << top << ")\">"
            << "<rect width=\"" << width << "\" height=\"" << height
            << "\" fill=\"#fff\" stroke=\"#999\" stroke-width=\"0.5\"/><g fill=\"#000\">";
        for (int r = 0; r < rows && r < 64; ++r) {
            // Starts as zeros, so that bytes the pattern lacks in its last row are drawn blank.
            Bytes row(rowBytes, 0);
            for (std::size_t b = 0; b < rowBytes && r * rowBytes + b < g->pattern.size(); ++b)
                row[b] = g->pattern[r * rowBytes + b];
            dotRow(out, row.data(), rowBytes, 0, r * kGlyphScale, kGlyphScale);
        }
        out << "</g><text y=\"" << height + 10 << "\" font-size=\"8\">"
            << "kind " << g->kind << " code " << g->code << (g->twoByte ? " (2-byte)" : " (1-byte)") << "</text></g>\n";
        left += width + 12;
        // The tallest glyph sets the line's height; the extra 18 make room for the label under it
        // and a gap.
        rowHeight = std::max(rowHeight, height + 18);
    }
    // Wrapping adds the height of finished lines only, so that of the last line is added here.
    return top + rowHeight + 8;
}

int barData(std::ostream& out, const State& state, int top) {
    out << "<text x=\"0\" y=\"" << top << "\" font-size=\"11\" font-weight=\"bold\">bar data</text>\n";
    top += 6;
    if (state.barData.empty()) {
        out << "<text x=\"0\" y=\"" << top + 10 << "\" font-size=\"9\" fill=\"#778\">none received</text>\n";
        return top + 22;
    }
    for (const Bytes& params : state.barData) {
        // Splits at the first comma; later commas stay in the second part. Without a comma
        // everything is the first part and the second is empty.
        std::vector<std::size_t> c = commaPositions(params.data(), params.size(), 1);
        const std::size_t split = c.empty() ? params.size() : c[0];
        Bytes first(params.begin(), params.begin() + static_cast<std::ptrdiff_t>(split));
        Bytes second;
        // With no comma, `split` equals the size and the + 1 would step past the end.
        if (split < params.size()) second.assign(params.begin() + static_cast<std::ptrdiff_t>(split) + 1, params.end());
        out << "<g class=\"bar-data\" transform=\"translate(0 " << top << ")\"><rect width=\"" << kPanelWidth - 10
            << "\" height=\"44\" fill=\"#fff8e6\" stroke=\"#b08020\"/>"
            << "<g fill=\"#000\">";
        // Bars from the bits of the data, so that different data looks different.
        int x = 6;
        // `x` moves 2 units for clear bits too, so a bar's position tells which bit it is. From 6
        // up to 194 there is room for 94 bits, the first 11 bytes and 6 bits more; the rest
        // appears in the text alone.
        for (std::uint8_t b : params) {
            for (int bit = 7; bit >= 0 && x < kPanelWidth - 16; --bit, x += 2)
                if (b & (1 << bit)) out << "<rect x=\"" << x << "\" y=\"4\" width=\"1.5\" height=\"18\"/>";
        }
        out << "</g><text x=\"6\" y=\"34\" font-size=\"9\">" << escaped(first) << " | " << escaped(second)
            << "</text></g>\n";
        // The box is 44 high, with 8 units between it and the next.
        top += 52;
    }
    return top;
}

// 1 gives "1 text", 0 and 2 give "0 texts" and "2 texts". heading() writes the bar data's number
// without it, as that phrase takes no "s".
std::string count(int n, const char* thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

// Lets writePng pass over a converter that is not installed without starting a process. Empty
// parts of PATH, which by POSIX mean the current folder, are skipped.
bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Runs a program and waits for it to end; true for a normal exit with status 0. `args` must hold
// at least the program's name. No shell is involved, so spaces and quotes in a path reach the
// program unchanged.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers lead into `args`, which must therefore stay unchanged until the spawn; the
    // closing null is how the new program finds the end of its arguments.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The converter's own output is dropped so that it does not mix with the tool's; the result is
    // judged from the exit status and the file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // Waiting also collects the child's status, so no zombie process is left behind.
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Compares the first eight bytes with the PNG signature. A missing or shorter file makes the read
// fail, which gives false.
bool isPng(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char signature[8] = {};
    file.read(signature, sizeof signature);
    return file && std::string(signature, 8) == "\x89PNG\r\n\x1a\n";
}

// "card.svg" becomes "card.png" and "card" also "card.png"; "card.SVG" becomes "card.SVG.png", as
// case counts. The result differs from `svgPath` in every case, so writePng can remove it without
// touching the SVG.
std::string pngPathFor(const std::string& svgPath) {
    const std::string suffix = ".svg";
    if (svgPath.size() > suffix.size() && svgPath.compare(svgPath.size() - suffix.size(), suffix.size(), suffix) == 0)
        return svgPath.substr(0, svgPath.size() - suffix.size()) + ".png";
    return svgPath + ".png";
}

// What the layout placed: texts and stored images, and the items that
// could not be read.
struct PlacedCounts {
    int texts = 0;
    int images = 0;
    // Starts with the placed items that failed; surface() and panel() then add theirs through a
    // reference.
    int unreadable = 0;
};

// The texts and stored images of the layout, drawn into `items`.
PlacedCounts placedItems(std::ostream& items, const State& state) {
    PlacedCounts counts;
    for (std::size_t i = 0; i < state.printItems.size(); ++i) {
        std::optional<Placement> item = readPlacement(state.printItems[i]);
        // Codes run parallel to the items. An item without one is taken as 0x41, and whatever is
        // not 0x42 is drawn as text.
        std::uint8_t command = i < state.printItemCodes.size() ? state.printItemCodes[i] : 0x41;
        if (!item) {
            ++counts.unreadable;
            continue;
        }
        if (command == 0x42) {
            storedImage(items, *item);
            ++counts.images;
        } else {
            textItem(items, *item);
            ++counts.texts;
        }
    }
    return counts;
}

// The document's opening, its background and the caption that counts what
// the card holds.
void heading(std::ostream& out, const State& state, const PlacedCounts& counts) {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kPictureWidth * kScale << "\" height=\""
        << kPictureHeight * kScale << "\" viewBox=\"0 0 " << kPictureWidth << " " << kPictureHeight
        << "\" font-family=\"DejaVu Sans Mono, monospace\">\n"
        << "<title>Card preview</title>\n"
        << "<rect width=\"" << kPictureWidth << "\" height=\"" << kPictureHeight << "\" fill=\"#f4f5f7\"/>\n";
    // Texts and stored images are counted as drawn, the other kinds by what was received,
    // unreadable ones included.
    std::ostringstream caption;
    caption << count(counts.texts, "text") << ", " << count(counts.images, "stored image") << ", "
            << count(static_cast<int>(state.imageLines.size()), "image line") << ", "
            << count(static_cast<int>(state.expandedImages.size()), "expanded image") << ", "
            << count(static_cast<int>(state.externalChars.size()), "external character") << ", " << state.barData.size()
            << " bar data";
    out << "<text class=\"caption\" x=\"" << kSurfaceLeft << "\" y=\"16\" font-size=\"11\" font-weight=\"bold\">"
        << "card preview, " << kSurfaceWidth << " x " << kSurfaceHeight << " dots</text>\n"
        << "<text x=\"" << kSurfaceLeft << "\" y=\"28\" font-size=\"9\" fill=\"#556\">" << caption.str() << "</text>\n";
}

// The card's surface: the grid, the image data, then the placed items on top.
void surface(std::ostream& out, const State& state, const std::string& items, int& unreadable) {
    out << "<g class=\"surface\" transform=\"translate(" << kSurfaceLeft << " " << kSurfaceTop << ")\">\n"
        << "<rect width=\"" << kSurfaceWidth << "\" height=\"" << kSurfaceHeight
        << "\" fill=\"#fff\" stroke=\"#778\"/>\n";
    // SVG paints in document order, so the grid must come first and the texts last, or the image
    // data would cover them.
    grid(out);
    imageLines(out, state, unreadable);
    expandedImages(out, state, unreadable);
    out << items << "</g>\n";
}

// The panel beside the card: the external characters, the bar data and
// how many items could not be read.
void panel(std::ostream& out, const State& state, int& unreadable) {
    out << "<g class=\"panel\" transform=\"translate(" << kPanelLeft << " " << kSurfaceTop << ")\">\n";
    // The order matters twice: each section starts where the one before ended, and glyphs() may
    // still raise `unreadable`, which is printed after it.
    int top = glyphs(out, state, 0, unreadable);
    top = barData(out, state, top + 10);
    if (unreadable > 0)
        out << "<text class=\"unreadable\" y=\"" << top + 10 << "\" font-size=\"9\" fill=\"#c03030\">" << unreadable
            << " item(s) could not be read</text>\n";
    out << "</g>\n";
}

}  // namespace

std::string renderPreviewSvg(const State& state) {
    // The items are drawn into their own buffer first, because the caption near the top of the
    // document needs their counts while the items themselves come much later.
    std::ostringstream items;
    PlacedCounts counts = placedItems(items, state);
    std::ostringstream out;
    heading(out, state, counts);
    surface(out, state, items.str(), counts.unreadable);
    panel(out, state, counts.unreadable);
    out << "</svg>\n";
    return out.str();
}

// Tries the converters in turn and stops at the first that leaves a real PNG. `svgPath` must
// already be written and closed. `note` is set either way: to the PNG's path and the converter's
// name, or to the reason there is none.
bool writePng(const std::string& svgPath, std::string& note) {
    const std::string png = pngPathFor(svgPath);
    const std::vector<std::vector<std::string>> converters = {
        {"rsvg-convert", "-o", png, svgPath},
        {"convert", svgPath, png},
    };
    for (const std::vector<std::string>& converter : converters) {
        if (!onPath(converter[0].c_str())) continue;
        // Removes a PNG from an earlier run, which isPng would otherwise take for this converter's
        // work.
        std::remove(png.c_str());
        if (run(converter) && isPng(png)) {
            note = png + " (" + converter[0] + ")";
            return true;
        }
    }
    // Clears away what a failed converter left. An older PNG of that name goes too, even when no
    // converter was found, so that none remains beside a newer SVG it does not match.
    std::remove(png.c_str());
    note = "no PNG: neither rsvg-convert nor ImageMagick's convert could make one";
    return false;
}

bool writePreview(const State& state, const std::string& svgPath, std::string& note) {
    {
        // The inner block closes the file before the converter opens it.
        std::ofstream file(svgPath, std::ios::binary | std::ios::trunc);
        file << renderPreviewSvg(state);
        // Flushing brings out write errors that buffering would hide, such as a full disk; a file
        // that did not open ends up here as well.
        if (!file.flush()) {
            note = "cannot write " + svgPath;
            return false;
        }
    }
    std::string png;
    const bool made = writePng(svgPath, png);
    // A missing PNG is no failure, since the SVG is there: the result stays true and the note
    // gives the reason in brackets.
    note = "wrote " + svgPath + (made ? " and " + png : " (" + png + ")");
    return true;
}

}  // namespace quarn::sim
