#pragma once

// The demo's text and loading screen, written by write_demo_content: a
// bitmap font drawn from a pixel table of our own, the harbour master's
// class that shows his name with it, the classes of the harbour's sign and
// tide board with the text module they inherit, the caption that shows the
// keeper's dialog's greeting, a sprite sheet, and the
// loading-screen overlay the project's preferences name.

#include <cstdint>
#include <string>

namespace DemoText {

// The harbour master's class: a thing of the demo that inherits the text
// module and names himself, his title marked up in rose.
constexpr const char* kHarbourMasterClass = "demo_harbour_master.prop";
constexpr const char* kHarbourMasterName = "HARBOUR MASTER";
constexpr const char* kHarbourMasterTitle = "^color:#ff66cc^HARBOUR MASTER";
// The harbour's sign: the older text module's caption, on its background
// with a shadow.
constexpr const char* kSignClass = "demo_sign.prop";
constexpr const char* kSignText = "LIGHTHOUSE";
// The tide board, hidden until it is read: two lines shown one a page, so
// its caption has two pages. Its lines end pages only while it wraps words: its wrap width, in
// hundreds of layout units, takes either line whole.
constexpr const char* kTideBoardClass = "demo_tide_board.prop";
constexpr const char* kTideBoardText = "HIGH TIDE\nAT NINE";
constexpr float kTideBoardWidth = 1.0f;
// The greeting's caption: its text is the greeting node's line of the
// keeper's dialog, in pale blue, under the boat.
constexpr const char* kGreetingCaptionClass = "demo_greeting_caption.prop";
constexpr float kGreetingColor[3] = {0.6f, 0.85f, 1.0f};
constexpr const char* kFontName = "demo.font";
constexpr const char* kLoadingOverlayName = "demo_loading.overlay";

// The font's page: cells of kCellSide texels, kCellsAcross to a row; each
// glyph is kGlyphWidth x kGlyphHeight texels, one texel in from its cell's
// top-left corner.
constexpr uint32_t kCellSide = 8;
constexpr uint32_t kCellsAcross = 16;
constexpr uint32_t kGlyphWidth = 5;
constexpr uint32_t kGlyphHeight = 7;
// Layout units the pen moves on per character.
constexpr float kAdvance = 6.0f;

// The module sets and classes of the text (written before the scenes that
// use them), the font, the sheet and the overlay with the preferences that
// name it. The overlay's chore and dialog handles are described by the
// services of their folders, which must be installed before it is written.
bool WriteClasses(const std::string& folder);
bool WriteFont(const std::string& folder);
bool WriteLoadingScreen(const std::string& folder);

} // namespace DemoText
