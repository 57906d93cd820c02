// A picture of the card the device has received: the 320 x 480 dot print
// surface with each text at its position and in its direction, stored
// images as labelled boxes, image lines and expanded images as their dots;
// beside the surface the external characters as their dots and the bar
// data as labelled boxes (neither carries a position).
//
// How the simulator reads the layout commands:
// - direction d turns the item's frame by d x 90 degrees clockwise about the
//   surface corner it starts from (0: top left, 1: top right, 2: bottom
//   right, 3: bottom left); x runs along the item's text, y down from it,
//   and (x, y) is the top left of the text or the stored image;
// - a text is 16 dots high, 8 dots a character; a stored image is a box of
//   64 x 64 dots;
// - an image line is one surface row of 320 dots, from its 80 characters
//   read as hex digits (40 bytes, the high bit of each byte leftmost); it
//   goes on row first + second, where a negative first counts as 0 and a
//   left-out second as the line's place among the lines;
// - an expanded image starts on row x at byte column y (0 when left out) and
//   fills the rest of each row, 40 - y bytes, row after row;
// - a two-byte external character is 16 dots wide (2 bytes a row), a
//   single-byte one 8 dots (1 byte a row).
#pragma once

#include <string>

#include "device/device.h"

namespace quarn::sim {

constexpr int kSurfaceWidth = 320;
constexpr int kSurfaceHeight = 480;

// The SVG document of the current card.
std::string renderPreviewSvg(const State& state);

// Writes the SVG to `svgPath`, and a PNG beside it (the same name with
// .png) where rsvg-convert or ImageMagick's convert can make one. `note`
// tells what was written, or why not.
bool writePreview(const State& state, const std::string& svgPath, std::string& note);

// The PNG beside an SVG file already written; false with why in `note`
// where no converter could make it, else `note` names it.
bool writePng(const std::string& svgPath, std::string& note);

}  // namespace quarn::sim
