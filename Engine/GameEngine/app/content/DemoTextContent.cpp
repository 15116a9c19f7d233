/*
 * Draws the demo's bitmap font and writes it into a folder, along with the property sets that show
 * text in the demo and the loading screen with its sprite sheet. The table of letter shapes is the
 * one source for the font: a letter's position in it gives its cell on the page, and both the
 * texel filler and the glyph rectangles work from that cell number. The resources refer to one
 * another by file name, so the name a file is written under has to be the one its users hold. The
 * writers keep no state between calls, and each returns false when one of its files could not be
 * written.
 */
#include "DemoTextContent.h"

#include "DemoChoreContent.h"
#include "DemoContentFiles.h"
#include "DemoStoryContent.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/RenderObjectKeyTypes.h"
#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/ParticleSprite.h"
#include "GameEngine/scene/TextModules.h"

#include <bit>
#include <cstring>
#include <span>

namespace DemoText {
namespace {

// Our own glyphs for every printable ASCII character after the space, in
// code order, 5 x 7 texels, '#' set; the rows run top to bottom.
struct GlyphPixels {
    // The character code under which WriteFont files the glyph. It plays no part in placing the
    // letter on the page; the entry's index in the table does that.
    char mCode;
    // PageTexel reads these strings by index without checking their length, so an entry needs
    // kGlyphHeight rows of at least kGlyphWidth characters. A row left out would be a null
    // pointer.
    const char* mRows[kGlyphHeight];
};

// An entry's index is its cell on the page, counted left to right and then down: '!' is cell 0 and
// 'A', 32 entries later, is cell 32. The blank cell's number, the page height and the loop in
// WriteFont follow from the table's size, so a new letter needs only a new entry.
constexpr GlyphPixels kLetters[] = {
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {'"', {".#.#.", ".#.#.", ".....", ".....", ".....", ".....", "....."}},
    {'#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}},
    {'$', {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."}},
    {'%', {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
    {'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
    {'\'', {"..#..", "..#..", ".....", ".....", ".....", ".....", "....."}},
    {'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
    {')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    {'*', {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {'/', {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {';', {".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."}},
    {'<', {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."}},
    {'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {'>', {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {'@', {".###.", "#...#", "....#", ".##.#", "#.#.#", "#.#.#", ".###."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'[', {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."}},
    {'\\', {".....", "#....", ".#...", "..#..", "...#.", "....#", "....."}},
    {']', {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."}},
    {'^', {"..#..", ".#.#.", "#...#", ".....", ".....", ".....", "....."}},
    {'_', {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
    {'`', {".#...", "..#..", ".....", ".....", ".....", ".....", "....."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'b', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."}},
    {'c', {".....", ".....", ".###.", "#....", "#....", "#...#", ".###."}},
    {'d', {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'f', {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."}},
    {'g', {".....", ".####", "#...#", "#...#", ".####", "....#", ".###."}},
    {'h', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
    {'j', {"...#.", ".....", "..##.", "...#.", "...#.", "#..#.", ".##.."}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#"}},
    {'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'p', {".....", ".....", "####.", "#...#", "####.", "#....", "#...."}},
    {'q', {".....", ".....", ".##.#", "#..##", ".####", "....#", "....#"}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'s', {".....", ".....", ".###.", "#....", ".###.", "....#", "####."}},
    {'t', {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
    {'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"}},
    {'y', {".....", ".....", "#...#", "#...#", ".####", "....#", ".###."}},
    {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}},
    {'{', {"...#.", "..#..", "..#..", ".#...", "..#..", "..#..", "...#."}},
    {'|', {"..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'}', {".#...", "..#..", "..#..", "...#.", "..#..", "..#..", ".#..."}},
    {'~', {".....", ".....", ".#...", "#.#.#", "...#.", ".....", "....."}},
};
// The cell after the letters stays empty: the space and code 0 draw it.
constexpr uint32_t kBlankCell = uint32_t(std::size(kLetters));
// Rows enough for the glyphs and the blank cell, a power of two.
constexpr uint32_t kCellsDown = std::bit_ceil((kBlankCell + kCellsAcross) / kCellsAcross);
// The page's size in texels. PageTexel and CellGlyph both divide the page into cells of kCellSide,
// so the two agree as long as they share these constants.
constexpr uint32_t kPageWidth = kCellSide * kCellsAcross;
// The row count covers the 94 letters and the blank cell. With 16 cells across, for example, (94 +
// 16) / 16 gives 6 rows, which bit_ceil raises to 8; the spare cells stay clear.
constexpr uint32_t kPageHeight = kCellSide * kCellsDown;
// Set texels are opaque white, the rest transparent white, so filtering
// at a glyph's edge only fades it.
constexpr uint32_t kInk = 0xFFFFFFFFu;
constexpr uint32_t kClear = 0x00FFFFFFu;

// The name WriteTextModule writes its set under and NewCentredTextClass names as a parent; using
// one constant for both keeps the classes tied to the module.
const char* const kTextModule = RenderObject_Text2::kModuleSetName;
const char* const kAgentClass = "demo_agent.prop";
// The texture and the sprite are each written under these names and then referred to by them, the
// texture from the sprite and the sprite from the overlay.
const char* const kSheetTexture = "gull_sheet.d3dtx";
const char* const kSheetName = "gull.sprite";
const char* const kLoadingBackground = "loading.d3dtx";

// The ink of the page texel (x, y).
uint32_t PageTexel(uint32_t x, uint32_t y) {
    // Integer division finds the cell's row and column on the page, and the row counts
    // kCellsAcross cells. CellGlyph undoes the same numbering, so a change here has to be made
    // there too.
    const uint32_t cell = (y / kCellSide) * kCellsAcross + x / kCellSide;
    // Catches the blank cell and the unused cells that rounding up the rows leaves after it. It
    // also keeps the table lookup below in range.
    if (cell >= kBlankCell)
        return kClear;
    // The texel's place inside its own cell, counted from the cell's top left corner.
    const uint32_t column = x % kCellSide;
    const uint32_t row = y % kCellSide;
    // The glyph starts at column 1 and row 1, which leaves a clear edge that keeps filtering from
    // drawing in a neighbouring letter. The test must come before the lookup, because the values
    // are unsigned and 0 - 1 would wrap to a huge index.
    if (column < 1 || column > kGlyphWidth || row < 1 || row > kGlyphHeight)
        return kClear;
    // Texel (3, 1) of the page, for example, lies in cell 0 at column 3, row 1, and so reads the
    // third character of the first row of '!', a '#', and gets ink.
    return kLetters[cell].mRows[row - 1][column - 1] == '#' ? kInk : kClear;
}

// Describes where a cell's letter lies on the page and how it is set in a line. It works for the
// blank cell as well, whose rectangle holds only clear texels, so a space is drawn as an invisible
// letter of the usual size.
Font::GlyphInfo CellGlyph(uint32_t cell) {
    // The added 1 skips the clear edge that PageTexel leaves at the left and top of the cell. For
    // cell 0 the letter spans texels 1 to 6 across and 1 to 8 down.
    const float left = float((cell % kCellsAcross) * kCellSide + 1);
    const float top = float((cell / kCellsAcross) * kCellSide + 1);
    Font::GlyphInfo glyph;
    // Fractions of the page, in the order left, right, top, bottom. They run along the letter's
    // outer edges and leave the clear border out.
    glyph.mGlyph = {left / float(kPageWidth), (left + float(kGlyphWidth)) / float(kPageWidth),
                    top / float(kPageHeight), (top + float(kGlyphHeight)) / float(kPageHeight)};
    // One layout unit is one texel of the letter, so a class's text scale is its units per texel:
    // at scale 4 a letter is 20 by 28 units.
    glyph.mWidth = float(kGlyphWidth);
    glyph.mHeight = float(kGlyphHeight);
    // The glyph's top one unit below the line's top: its foot on the baseline.
    glyph.mYOffset = 1.0f;
    // The same advance goes to each glyph, the blank one included, so the font is of fixed pitch
    // and a space is as wide as a letter.
    glyph.mXAdvance = kAdvance;
    return glyph;
}

// The text module: every key of the module, those below at the values the
// demo's texts start from. The demo's names hang from their offset, not
// from the middle of their agent's box (no vertical alignment), and are
// sized on screen for a 16:9 reference screen.
bool WriteTextModule(const std::string& folder) {
    PropertySet* const module = new PropertySet();
    // The module's own keys go in first, so that the values set below are the ones that stand.
    AddModuleText2Keys(*module);
    module->SetKeyValue(Symbol("Text Alignment Vertical"), EnumVTextAlignmentType());
    module->SetKeyValue(Symbol("Text Reference Screen Size"), Vector2(800.0f, 450.0f));
    module->SetKeyValue(Symbol("Text String"), String());
    // The module names no font. NewCentredTextClass sets one for the classes built on it, and a
    // class made in another way has to do the same.
    module->SetKeyValue(Symbol("Text Font"), Handle<Font>());
    module->SetKeyValue(Symbol("Text Color"), Color(1.0f, 1.0f, 1.0f, 1.0f));
    module->SetKeyValue(Symbol("Text Scale"), 1.0f);
    module->SetKeyValue(Symbol("Text Offset"), Vector3());
    module->SetKeyValue(Symbol("Text Orientation"), EnumTextOrientationType());
    // The result is kept so that the set can be deleted whether or not the write succeeded.
    const bool bWritten = WriteObject(folder, kTextModule, *module);
    delete module;
    return bWritten;
}

// The older text module with its 36 default keys, and the two classes that
// inherit it.
bool WriteOlderTextClasses(const std::string& folder) {
    PropertySet* const module = new PropertySet();
    // Nothing is changed after this call: the older module is written with its defaults, and the
    // sign and the board below override only the keys they need.
    AddModuleTextKeys(*module);
    bool bWritten = WriteObject(folder, RenderObject_Text::kModuleSetName, *module);
    delete module;

    // White on the module's blue board, four units a texel, its black
    // shadow three units off, three units above the sign's foot.
    PropertySet* const sign = new PropertySet();
    sign->AddParent(Handle<PropertySet>(Symbol(kAgentClass)));
    // The sign is built on the older module, not on the one from WriteTextModule. The two sets are
    // written under different names, and a class picks its kind of text by the parent it takes.
    sign->AddParent(Handle<PropertySet>(Symbol(RenderObject_Text::kModuleSetName)));
    sign->SetKeyValue(Symbol("Demo Description"), String("the lighthouse sign"));
    // Names the font by the file WriteFont writes, so the sign's text depends on that file being
    // in the same content.
    sign->SetKeyValue(Symbol("Text Font"), Handle<Font>(Symbol(kFontName)));
    sign->SetKeyValue(Symbol("Text String"), String(kSignText));
    sign->SetKeyBool(Symbol("Text Background"), true);
    sign->SetKeyValue(Symbol("Text Scale"), 4.0f);
    sign->SetKeyValue(Symbol("Text Shadow Height"), 3.0f);
    sign->SetKeyValue(Symbol("Text Offset"), Vector3(0.0f, 3.0f, 0.0f));
    // The write stands before the && so that it runs even when an earlier one failed. The other
    // way round, one failure would skip the files after it.
    bWritten = WriteObject(folder, kSignClass, *sign) && bWritten;
    delete sign;

    // The board sets no scale and no background of its own, so both come from the older module's
    // defaults, unlike the sign's.
    PropertySet* const board = new PropertySet();
    board->AddParent(Handle<PropertySet>(Symbol(kAgentClass)));
    board->AddParent(Handle<PropertySet>(Symbol(RenderObject_Text::kModuleSetName)));
    board->SetKeyValue(Symbol("Demo Description"), String("the tide board"));
    board->SetKeyValue(Symbol("Text Font"), Handle<Font>(Symbol(kFontName)));
    board->SetKeyValue(Symbol("Text String"), String(kTideBoardText));
    board->SetKeyValue(Symbol("Text Width"), kTideBoardWidth);
    // The type is spelled out because the template stores the key with the type it is given, and
    // this fixes it whatever the literal's own type is.
    board->SetKeyValue<int32_t>(Symbol("Text Max Lines To Display"), 1);
    board->SetKeyValue(Symbol("Text Offset"), Vector3(0.0f, 2.0f, 0.0f));
    bWritten = WriteObject(folder, kTideBoardClass, *board) && bWritten;
    delete board;
    return bWritten;
}

// A thing of the demo that inherits the text module, in the demo's font,
// centred over its feet.
PropertySet* NewCentredTextClass(const char* description, float scale, const Vector3& offset) {
    // The caller owns the returned set and deletes it after writing. It may first add keys of its
    // own, as WriteClasses does with the string or the dialog node, which this function leaves
    // unset.
    PropertySet* const set = new PropertySet();
    set->AddParent(Handle<PropertySet>(Symbol(kAgentClass)));
    set->AddParent(Handle<PropertySet>(Symbol(kTextModule)));
    set->SetKeyValue(Symbol("Demo Description"), String(description));
    set->SetKeyValue(Symbol("Text Font"), Handle<Font>(Symbol(kFontName)));
    EnumHTextAlignmentType centred;
    centred.mVal = 2;
    set->SetKeyValue(Symbol("Text Alignment Horizontal"), centred);
    set->SetKeyValue(Symbol("Text Scale"), scale);
    set->SetKeyValue(Symbol("Text Offset"), offset);
    return set;
}

} // namespace

// Writes both text modules, then the classes that inherit the newer one. A failure does not stop
// the rest; it only makes the result false.
bool WriteClasses(const std::string& folder) {
    bool bWritten = WriteTextModule(folder);
    bWritten = WriteOlderTextClasses(folder) && bWritten;
    // His name in white, centred two units above his feet, three layout
    // units a texel.
    PropertySet* const master = NewCentredTextClass("the harbour master", 3.0f, Vector3(0.0f, 2.0f, 0.0f));
    // No colour is set here, so his white comes from the text module's colour key. That leaves the
    // class plain for the gold animation, which drives his text and colour at night.
    master->SetKeyValue(Symbol("Text String"), String(kHarbourMasterTitle));
    bWritten = WriteObject(folder, kHarbourMasterClass, *master) && bWritten;
    delete master;

    // The greeting caption holds no string: its text is the dialog's node.
    // It is read, never clicked, so a pick passes through to the boat behind.
    PropertySet* const caption = NewCentredTextClass("the greeting", 2.0f, Vector3());
    caption->SetKeyBool(Symbol("Game Selectable"), false);
    caption->SetKeyValue(Symbol("Text Color"), Color(kGreetingColor[0], kGreetingColor[1], kGreetingColor[2], 1.0f));
    // The dialog's name and the node's name come from DemoStory, whose dialog holds the greeting;
    // renaming either there carries over to this caption. The text is looked up through the dialog
    // manager, so it needs the dialog trees turned on.
    caption->SetKeyValue(Symbol("Text Dialog 2.0 File"), Handle<Dlg>(Symbol(DemoStory::kDialogName)));
    caption->SetKeyValue(Symbol("Text Dialog 2.0 Node Name"), String(DemoStory::kGreetingNode));
    bWritten = WriteObject(folder, kGreetingCaptionClass, *caption) && bWritten;
    delete caption;
    return bWritten;
}

// Builds the glyph records and the texture page from the same table, then writes the font. Unlike
// the class writers it stops at the first failure, since a font without its page would be of no
// use.
bool WriteFont(const std::string& folder) {
    Font* const font = new Font();
    font->mName = String("demo");
    // Nine units a line, the baseline eight down: one unit under the glyphs.
    font->mHeight = float(kGlyphHeight + 2);
    font->mBase = float(kGlyphHeight + 1);
    // Each letter is filed under its character code, taken from the entry: cell 0 goes to code 33,
    // '!'. The step through uint8_t keeps a code above 127 from turning into a huge index where
    // char is signed.
    for (uint32_t cell = 0; cell < kBlankCell; ++cell)
        font->EditGlyph(uint32_t(uint8_t(kLetters[cell].mCode))) = CellGlyph(cell);
    // The space and what a missing character gets: the empty cell.
    font->EditGlyph(0) = CellGlyph(kBlankCell);
    // The space is not in the letter table, so without this line it would have no glyph of its
    // own.
    font->EditGlyph(' ') = CellGlyph(kBlankCell);
    K3Texture* const page = font->mTexturePages.AddElement();
    // A null page ends the expression before the page is dereferenced. PageTexel is passed as the
    // function that gives the colour of each texel.
    bool bWritten = page && FillArgbTexture(*page, kPageWidth, kPageHeight, &PageTexel);
    if (page) {
        // The page's clear texels differ from the ink only in alpha, so the letters show their
        // shape only when the texture is blended by it.
        page->mAlphaMode = K3Texture::eTxAlphaBlend;
        page->SetName(String("demo_font_page"));
    }
    // With bWritten first, the font file is not written when the page is missing or could not be
    // filled.
    bWritten = bWritten && WriteObject(folder, kFontName, *font);
    delete font;
    return bWritten;
}

// Writes the parts from the inside out: the sheet texture, the sprite that cuts it into frames,
// the background, the overlay that places them, and last the preferences that name the overlay.
bool WriteLoadingScreen(const std::string& folder) {
    // The sheet: 4 x 2 cells of 8 texels, each cell a lighter grey than the
    // one before, played as one loop of eight frames.
    bool bWritten = WriteOpaqueTexture(folder, kSheetTexture, "gull_sheet", 32, 16, [](uint32_t x, uint32_t y) {
        // The sheet is 32 texels wide, so a row holds four cells of 8. Texel (9, 8) falls in row
        // 1, column 1, which is cell 5.
        const uint32_t cell = (y / 8) * 4 + x / 8;
        // Cell 5 gives 0x40 + 5 * 0x18 = 0xB8. The last cell, 7, gives 0xE8, still within one
        // byte; a larger step or more cells could spill into the next colour channel.
        const uint32_t grey = 0x40 + cell * 0x18;
        // The shifts bind tighter than the |, so the grey lands in red, green and blue under a
        // full alpha: cell 5 becomes 0xFFB8B8B8.
        return 0xFF000000u | grey << 16 | grey << 8 | grey;
    });
    ParticleSprite sheet;
    sheet.mName = String("gull");
    sheet.mhTexture[0] = Handle<K3Texture>(Symbol(kSheetTexture));
    // The grid has to match the texture drawn above: 32 / 8 = 4 cells across and 16 / 8 = 2 down.
    sheet.mTextureX = 4;
    sheet.mTextureY = 2;
    sheet.mSpriteSize = Vector2(0.1f, 0.1f);
    ParticleSprite::Animation* const flap = sheet.mAnimations.AddElement();
    flap->mName = Symbol("flap");
    flap->mStartFrame = 0;
    // The 4 x 2 cells in order, from frame 0 to frame 7. The overlay's gull asks for this
    // animation by the name "flap".
    flap->mFrameCount = 8;
    bWritten = WriteObject(folder, kSheetName, sheet) && bWritten;

    // The background: a dark blue screen.
    bWritten = WriteOpaqueTexture(folder, kLoadingBackground, "loading", 4, 4, [](uint32_t, uint32_t) { return 0xFF102040u; }) &&
               bWritten;

    // The overlay: the background, the gull flapping in the middle and
    // "LOADING" under it, fading in and out over half a second; its chore
    // sways the gull and dims the caption.
    K3OverlayData overlay;
    overlay.mName = String("demo_loading");
    overlay.mParams.mhBackgroundTexture = Handle<K3Texture>(Symbol(kLoadingBackground));
    overlay.mParams.mhChore = Handle<Chore>(Symbol(DemoChore::kLoadingChoreName));
    overlay.mParams.mFadeTime = 0.5f;
    K3OverlayObjectData_Sprite* const gull = overlay.mSpriteObjects.AddElement();
    // The gull and the caption take their names from DemoChore, because the loading chore moves
    // them as its agents and finds them by these names.
    gull->mName = Symbol(DemoChore::kGullAgent);
    gull->mParams.mhSprite = Handle<ParticleSprite>(Symbol(kSheetName));
    gull->mParams.mInitialPosition = Vector2(0.5f, 0.45f);
    gull->mParams.mAnimation = Symbol("flap");
    gull->mParams.mAnimationSpeed = 8.0f;
    // This assigns the whole flag word, so looping is the only flag set; another one has to be
    // combined with it here.
    gull->mParams.mFlags.mFlags = K3OverlaySpriteParams::eOverlaySprite_AnimationLoop;
    K3OverlayObjectData_Text* const caption = overlay.mTextObjects.AddElement();
    caption->mName = Symbol(DemoChore::kCaptionAgent);
    caption->mParams.mhFont = Handle<Font>(Symbol(kFontName));
    caption->mParams.mText = String("LOADING");
    // The second coordinate grows downwards: 0.6 puts the caption below the gull at 0.45.
    caption->mParams.mInitialPosition = Vector2(0.45f, 0.6f);
    bWritten = WriteObject(folder, kLoadingOverlayName, overlay) && bWritten;

    // The project's overlay preferences name it as the loading screen; the
    // project's own set, empty, takes them as a parent at start-up.
    PropertySet* const project = new PropertySet();
    // The set is written empty on purpose, so that the project has a set of its own to which the
    // preferences can be added as a parent.
    bWritten = WriteObject(folder, "project.prop", *project) && bWritten;
    delete project;
    PropertySet* const preferences = new PropertySet();
    // Holds the name the overlay was written under a few lines above; this key is what makes that
    // overlay the loading screen.
    preferences->SetKeyValue(Symbol("Loading Screen Overlay"), Handle<K3OverlayData>(Symbol(kLoadingOverlayName)));
    bWritten = WriteObject(folder, "project_overlay.prop", *preferences) && bWritten;
    delete preferences;
    return bWritten;
}

} // namespace DemoText
