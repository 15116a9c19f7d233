#pragma once

// What a picture of the demo's harbour, seen through its camera, holds: the
// background, the boat in its paint, the harbour master's name in rose
// above him, and the sign "LIGHTHOUSE" in white on its blue board with its
// black shadow; none of its things outlined (the lamp's beam in the
// lighthouse is the demo's one thing whose selection box shows). The camera
// stands above the things, so the boat lies in the lower half and the name
// and the sign in the upper. With every mesh's bounds asked for, the
// boat's box is outlined in orange over the boat. The demo's meshes, in both
// places, are found at points projected by hand from the places' cameras;
// the stairs and the keeper are lit per vertex by the lamp.

#include "../metastream/MetaStreamTestSupport.h"
#include "../platform/d3d9/PngReader.h"
#include "GameEngine/app/content/DemoActingContent.h"
#include "GameEngine/app/content/DemoLightContent.h"
#include "GameEngine/app/content/DemoParticleContent.h"
#include "GameEngine/app/content/DemoMeshContent.h"
#include "GameEngine/app/content/DemoStoryContent.h"
#include "GameEngine/render/resources/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace EngineTest {

// A rectangle of the picture, its edges included; empty until a pixel is added.
struct PixelRect {
    uint32_t mMinX = UINT32_MAX;
    uint32_t mMinY = UINT32_MAX;
    uint32_t mMaxX = 0;
    uint32_t mMaxY = 0;

    bool IsEmpty() const { return mMinX > mMaxX; }
    void Add(uint32_t x, uint32_t y) {
        mMinX = std::min(mMinX, x);
        mMinY = std::min(mMinY, y);
        mMaxX = std::max(mMaxX, x);
        mMaxY = std::max(mMaxY, y);
    }
    bool Contains(uint32_t x, uint32_t y) const { return x >= mMinX && x <= mMaxX && y >= mMinY && y <= mMaxY; }
    PixelRect Grown(uint32_t margin) const {
        PixelRect grown = *this;
        if (!IsEmpty()) {
            grown.mMinX = mMinX > margin ? mMinX - margin : 0;
            grown.mMinY = mMinY > margin ? mMinY - margin : 0;
            grown.mMaxX = mMaxX + margin;
            grown.mMaxY = mMaxY + margin;
        }
        return grown;
    }
};

// The extent of the pixels the test picks; empty without any.
inline PixelRect FindPixels(const PngReader::Picture& picture, bool (*picks)(const std::array<uint8_t, 4>&)) {
    PixelRect found;
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
            if (picks(picture.At(x, y)))
                found.Add(x, y);
    return found;
}

// The name's ink: the rose of its colour tag (255, 102, 204), red above
// blue above green, at most faded by filtering.
inline bool IsNameInkPixel(const std::array<uint8_t, 4>& pixel) {
    return pixel[0] >= 160 && pixel[0] > pixel[2] && pixel[2] >= pixel[1] + 40;
}
// A texel of the name seen at its middle: more red than half and bluer than green.
inline bool IsNameTexelPixel(const std::array<uint8_t, 4>& pixel) {
    return pixel[0] >= 0x80 && pixel[2] > pixel[1];
}

// The name's ink at night, when his animation turns it gold (217, 166, 0),
// darker than the lamp's yellow: red above green at about four fifths of
// it, no blue.
inline bool IsGoldInkPixel(const std::array<uint8_t, 4>& pixel) {
    return pixel[0] >= 160 && pixel[1] * 10 >= pixel[0] * 7 && pixel[1] * 10 <= pixel[0] * 9 && pixel[2] <= 16;
}

// What the harbour master's class shows, in the demo's font: 5 x 7 texel
// glyphs advancing 6, centred on the point two units above his feet and
// drawn three reference pixels a texel.
constexpr const char* kHarbourMasterName = "HARBOUR MASTER";
constexpr uint32_t kNameGlyphWidth = 5;
constexpr uint32_t kNameGlyphHeight = 7;
constexpr uint32_t kNameAdvance = 6;

// That point through the harbour camera (at (0, 1, -6) looking along +Z, a
// focal length of 1.47297 picture heights): (-1, 2, 3) is 9 ahead, 1 up and
// 1 to the left, which shows right of the middle.
inline std::array<double, 2> HarbourMasterNamePoint(const PngReader::Picture& picture) {
    const double heightOverWidth = double(picture.height) / double(picture.width);
    return {(0.5 + 1.47297 * heightOverWidth / 9.0) * picture.width, (0.5 - 1.47297 / 9.0) * picture.height};
}

// The extent of the name's ink in the upper half; empty without any.
inline PixelRect FindHarbourMasterName(const PngReader::Picture& picture) {
    PixelRect ink;
    for (uint32_t y = 0; y < picture.height / 2; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
            if (IsNameInkPixel(picture.At(x, y)))
                ink.Add(x, y);
    return ink;
}

// The demo's font as our tool wrote it, read by the engine's reader.
inline bool ReadDemoFont(Font& font) {
    std::ifstream file(std::string(DEMO_GAME_FOLDER) + "demo.font", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return MetaStreamTest::ReadObject(bytes, font) == eMetaOp_Succeed && font.GetFirstTexturePage() &&
           font.GetFirstTexturePage()->LoadPendingRegions();
}

// Each texel of the text's glyphs (one line, its ink's top left corner at
// left, top), seen at the pixel nearest its middle, against the font's page.
// The glyphs need not start on a whole pixel and filtering fades the ink's
// edges, so the grid is taken at the shift of less than a texel that
// matches best; at it every texel must match.
inline void ExpectGlyphTexels(const PngReader::Picture& picture, Font& font, const std::string& name, double left,
                              double top, double texel, bool (*isSeen)(const std::array<uint8_t, 4>&)) {
    K3Texture& page = *font.GetFirstTexturePage();
    const std::span<const uint8_t> texels = page.GetRegionData(0);
    const uint32_t pitch = uint32_t(page.mRegionHeaders[0].mPitch);
    const auto isInked = [&](const Font::GlyphInfo& glyph, int32_t column, int32_t row) {
        const uint32_t x = uint32_t(std::lround(glyph.mGlyph.left * float(page.mWidth))) + uint32_t(column);
        const uint32_t y = uint32_t(std::lround(glyph.mGlyph.top * float(page.mHeight))) + uint32_t(row);
        return texels[size_t(y) * pitch + size_t(x) * 4 + 3] >= 0x80;
    };
    const auto countMismatches = [&](int32_t shiftX, int32_t shiftY, std::vector<std::string>* what) {
        uint32_t mismatches = 0;
        for (size_t i = 0; i < name.size(); ++i) {
            if (name[i] == ' ')
                continue;
            const Font::GlyphInfo& glyph = font.GetGlyph(name[i]);
            for (int32_t row = 0; row < int32_t(kNameGlyphHeight); ++row) {
                for (int32_t column = 0; column < int32_t(kNameGlyphWidth); ++column) {
                    const bool bInked = isInked(glyph, column, row);
                    const double fromLeft = double(i * kNameAdvance + size_t(column)) + 0.5;
                    const double fromTop = double(row) + 0.5;
                    const uint32_t x = uint32_t(std::floor(left + fromLeft * texel) + shiftX);
                    const uint32_t y = uint32_t(std::floor(top + fromTop * texel) + shiftY);
                    const bool bSeen = isSeen(picture.At(x, y));
                    if (bSeen == bInked)
                        continue;
                    ++mismatches;
                    if (what)
                        what->push_back(std::string(1, name[i]) + " texel " + std::to_string(column) + "," +
                                        std::to_string(row) + (bInked ? " not inked" : " inked"));
                }
            }
        }
        return mismatches;
    };
    const int32_t reach = int32_t(texel / 2.0);
    int32_t bestX = 0, bestY = 0;
    uint32_t fewest = UINT32_MAX;
    for (int32_t shiftY = -reach; shiftY <= reach; ++shiftY) {
        for (int32_t shiftX = -reach; shiftX <= reach; ++shiftX) {
            const uint32_t mismatches = countMismatches(shiftX, shiftY, nullptr);
            if (mismatches < fewest) {
                fewest = mismatches;
                bestX = shiftX;
                bestY = shiftY;
            }
        }
    }
    std::vector<std::string> wrong;
    countMismatches(bestX, bestY, &wrong);
    EXPECT_TRUE(wrong.empty()) << name << ": " << wrong.size() << " texels differ, the first: " << wrong.front();
}

// The name stands where the layout puts it: its ink centred on the point
// above the harbour master, within a line of it, as wide as its glyphs, and
// each texel of each glyph, sampled at its middle, inked in the picture
// exactly where the font's page is. Returns the rectangle it covers.
inline PixelRect ExpectHarbourMasterName(const PngReader::Picture& picture) {
    Font font;
    const PixelRect ink = FindHarbourMasterName(picture);
    EXPECT_TRUE(ReadDemoFont(font));
    EXPECT_FALSE(ink.IsEmpty());
    if (ink.IsEmpty() || !font.GetFirstTexturePage())
        return ink;
    // 'H' starts the name and inks its first column and its top row, 'R'
    // ends it and inks its last column: the ink spans 13 advances and a
    // glyph, three reference pixels a texel.
    const std::string name = kHarbourMasterName;
    const double inkWidth = double((name.size() - 1) * kNameAdvance + kNameGlyphWidth);
    const double texel = 3.0 * picture.height / 450.0;
    EXPECT_NEAR(double(ink.mMaxX - ink.mMinX + 1), inkWidth * texel, texel);
    EXPECT_NEAR(double(ink.mMaxY - ink.mMinY + 1), double(kNameGlyphHeight) * texel, texel);
    const double middleX = (ink.mMinX + ink.mMaxX + 1) / 2.0;
    const double middleY = (ink.mMinY + ink.mMaxY + 1) / 2.0;
    const std::array<double, 2> point = HarbourMasterNamePoint(picture);
    EXPECT_NEAR(middleX, point[0], 2.0 * texel);
    EXPECT_NEAR(middleY, point[1], double(kNameGlyphHeight + 2) * texel);

    ExpectGlyphTexels(picture, font, name, middleX - inkWidth * texel / 2.0,
                      middleY - double(kNameGlyphHeight) * texel / 2.0, texel, &IsNameTexelPixel);
    return ink;
}

// The lighthouse sign: "LIGHTHOUSE" from the older text module, white on the
// module's blue board with its black shadow, at scale 4 on a virtual screen
// 600 units high, centred on the point three units above the sign's foot
// at (3, 0, 6): through the harbour camera 12 ahead, 2 up and 3 to the
// left, which shows left of the middle.
constexpr const char* kSignText = "LIGHTHOUSE";
constexpr double kSignTexelsPerScreenHeight = 4.0 / 600.0;
constexpr double kSignShadowUnits = 3.0;

inline std::array<double, 2> LighthouseSignPoint(const PngReader::Picture& picture) {
    const double heightOverWidth = double(picture.height) / double(picture.width);
    return {(0.5 - 1.47297 * heightOverWidth * 3.0 / 12.0) * picture.width,
            (0.5 - 1.47297 * 2.0 / 12.0) * picture.height};
}

// The board's blue, (70, 114, 215), as drawn flat.
inline bool IsSignBoardPixel(const std::array<uint8_t, 4>& pixel) {
    return std::abs(pixel[0] - 70) <= 3 && std::abs(pixel[1] - 114) <= 3 && std::abs(pixel[2] - 215) <= 3;
}
inline bool IsSignInkPixel(const std::array<uint8_t, 4>& pixel) {
    const auto [low, high] = std::minmax({pixel[0], pixel[1], pixel[2]});
    return low >= 160 && high - low <= 48;
}

// The sign stands where its layout puts it: its board in the upper half,
// around white ink as wide and as high as its glyphs and centred on the
// sign's point, and its dark shadow down and to the right of the letters.
// Returns the rectangle of the board.
inline PixelRect ExpectLighthouseSign(const PngReader::Picture& picture) {
    const PixelRect board = FindPixels(picture, &IsSignBoardPixel);
    EXPECT_FALSE(board.IsEmpty()) << "no board";
    if (board.IsEmpty())
        return board;
    EXPECT_LT(board.mMaxY, picture.height / 2);
    PixelRect ink;
    for (uint32_t y = board.mMinY; y <= board.mMaxY; ++y)
        for (uint32_t x = board.mMinX; x <= board.mMaxX; ++x)
            if (IsSignInkPixel(picture.At(x, y)))
                ink.Add(x, y);
    EXPECT_FALSE(ink.IsEmpty()) << "no ink on the board";
    if (ink.IsEmpty())
        return board;
    const std::string text = kSignText;
    const double inkWidth = double((text.size() - 1) * kNameAdvance + kNameGlyphWidth);
    const double texel = kSignTexelsPerScreenHeight * picture.height;
    // The ink's top left corner is the text's; a light shadow would only
    // add to its bottom right.
    const double shadow = kSignShadowUnits * picture.height / 600.0;
    EXPECT_GE(double(ink.mMaxX - ink.mMinX + 1), (inkWidth - 1.0) * texel);
    EXPECT_LE(double(ink.mMaxX - ink.mMinX + 1), (inkWidth + 1.0) * texel + shadow);
    EXPECT_GE(double(ink.mMaxY - ink.mMinY + 1), double(kNameGlyphHeight - 1) * texel);
    EXPECT_LE(double(ink.mMaxY - ink.mMinY + 1), double(kNameGlyphHeight + 1) * texel + shadow);
    const double middleX = ink.mMinX + inkWidth * texel / 2.0;
    const double middleY = ink.mMinY + double(kNameGlyphHeight) * texel / 2.0;
    const std::array<double, 2> point = LighthouseSignPoint(picture);
    EXPECT_NEAR(middleX, point[0], 2.0 * texel);
    EXPECT_NEAR(middleY, point[1], double(kNameGlyphHeight + 2) * texel);
    // The board holds the ink with room on every side.
    EXPECT_LT(board.mMinX, ink.mMinX);
    EXPECT_GT(board.mMaxX, ink.mMaxX);
    EXPECT_LT(board.mMinY, ink.mMinY);
    EXPECT_GT(board.mMaxY, ink.mMaxY);

    // The shadow: under the bottom bar of 'L', the board is covered, above
    // the letters it is not.
    const uint32_t below = uint32_t(std::floor(ink.mMinY + double(kNameGlyphHeight) * texel + shadow / 2.0));
    const uint32_t barMiddle = uint32_t(ink.mMinX + 2.5 * texel);
    const std::array<uint8_t, 4> under = picture.At(barMiddle, below);
    // The shadow's filtered edge darkens the board; a white shadow would lighten it.
    EXPECT_TRUE(under[0] < 66 && under[1] < 110 && under[2] < 211)
        << "no dark shadow under the L: " << int(under[0]) << " " << int(under[1]) << " " << int(under[2]);
    for (uint32_t x = ink.mMinX; x <= ink.mMaxX; ++x)
        EXPECT_TRUE(IsSignBoardPixel(picture.At(x, ink.mMinY - 2))) << "above the letters at " << x;
    return board;
}

// Red above green above blue: the bounds' bright orange, or the boat's
// darker paint.
inline bool IsOrangePixel(const std::array<uint8_t, 4>& pixel) {
    return pixel[0] > pixel[1] && pixel[1] > pixel[2];
}
inline bool IsMeshBoundsPixel(const std::array<uint8_t, 4>& pixel) {
    return IsOrangePixel(pixel) && pixel[0] >= 200;
}
inline bool IsBoatPaintPixel(const std::array<uint8_t, 4>& pixel) {
    return IsOrangePixel(pixel) && pixel[0] < 200;
}

// The lamp's yellow, the "Selection Color" of the lamp and its beam: neither
// the bounds' orange nor the boat's paint (both far less green).
inline bool IsLampYellowPixel(const std::array<uint8_t, 4>& pixel) {
    return pixel[0] >= 200 && pixel[1] >= 170 && pixel[2] <= 100;
}

// In the picture of the lighthouse the lamp hangs above the camera's view;
// its beam's box, straight ahead of the camera, shows at the top edge, in
// the lamp's yellow, and nothing else is yellow.
inline void ExpectLampBeamOutline(const PngReader::Picture& picture) {
    const PixelRect yellow = FindPixels(picture, &IsLampYellowPixel);
    ASSERT_FALSE(yellow.IsEmpty()) << "no pixel in the lamp's yellow";
    EXPECT_LT(yellow.mMaxY, picture.height / 10);
    EXPECT_NEAR((yellow.mMinX + yellow.mMaxX + 1) / 2.0, picture.width / 2.0, picture.width / 20.0);
}

// The lamp's sparks: pale warm white, as much green as red.
inline bool IsSparkPixel(const std::array<uint8_t, 4>& pixel) {
    return pixel[0] >= 240 && pixel[1] >= 240 && std::abs(int32_t(pixel[0]) - int32_t(pixel[1])) <= 6 &&
           pixel[2] >= 150 && pixel[2] <= 240;
}

// The green of the demo's things' "Selection Color" (0.2, 0.9, 0.3), unlike
// anything the demo draws (the pointer's green quarter is pure green).
inline bool IsSelectionGreenPixel(const std::array<uint8_t, 4>& pixel) {
    constexpr std::array<int32_t, 3> kGreen{51, 230, 77};
    for (size_t c = 0; c < 3; ++c)
        if (std::abs(int32_t(pixel[c]) - kGreen[c]) > 16)
            return false;
    return true;
}

// No thing of the demo shows its selection box: nowhere the selection green.
inline void ExpectNoSelectionBoxes(const PngReader::Picture& picture) {
    const PixelRect green = FindPixels(picture, &IsSelectionGreenPixel);
    EXPECT_TRUE(green.IsEmpty()) << "green from " << green.mMinX << "," << green.mMinY << " to " << green.mMaxX
                                 << "," << green.mMaxY;
}

// The harbour's things are drawn, not outlined: every pixel outside the
// name's rectangle (and the filtered edge around its ink) and the sign's
// board is the background or the boat's paint, and the paint is there.
inline void ExpectHarbourDrawnUnoutlined(const PngReader::Picture& picture, const std::array<uint8_t, 4>& background) {
    const PixelRect name = ExpectHarbourMasterName(picture);
    const PixelRect around = name.Grown(uint32_t(std::ceil(3.0 * picture.height / 450.0)) + 1);
    const PixelRect sign = ExpectLighthouseSign(picture).Grown(2);
    uint32_t paint = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            const std::array<uint8_t, 4> pixel = picture.At(x, y);
            if (pixel == background || around.Contains(x, y) || sign.Contains(x, y))
                continue;
            EXPECT_TRUE(IsBoatPaintPixel(pixel)) << x << "," << y << ": " << int(pixel[0]) << " " << int(pixel[1])
                                                 << " " << int(pixel[2]);
            ++paint;
        }
    }
    EXPECT_GT(paint, 0u);
}

// The boat's mesh bounds (4 wide, 1.5 high, 2 deep, standing on its origin
// at x 0, straight ahead of the camera): the box's near face is its outer
// rectangle, centred across the picture and 4 : 1.5 in shape, outlined over
// the boat's mesh, which fills it with its paint.
inline void ExpectBoatBoundsOutline(const PngReader::Picture& picture) {
    PixelRect outline;
    uint32_t count = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            if (!IsMeshBoundsPixel(picture.At(x, y)))
                continue;
            ++count;
            outline.Add(x, y);
        }
    }
    ASSERT_GT(count, 0u);
    const uint32_t width = outline.mMaxX - outline.mMinX, height = outline.mMaxY - outline.mMinY;
    EXPECT_NEAR((outline.mMinX + outline.mMaxX) / 2.0, picture.width / 2.0, 2.0);
    EXPECT_NEAR(double(width) / double(height), 4.0 / 1.5, 0.1);
    // An outline, not a filled face.
    EXPECT_LT(count, width * height / 4);
    // Inside it the paint: most of the face, and nothing of it outside.
    uint32_t paint = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            if (!IsBoatPaintPixel(picture.At(x, y)))
                continue;
            ++paint;
            EXPECT_TRUE(outline.Contains(x, y)) << x << "," << y;
        }
    }
    EXPECT_GT(paint, width * height / 2);
}

// Both demo cameras look along +Z with a focal length of 1.47297 picture
// heights; screen x shrinks as world x grows.
struct PlaceCamera {
    const char* mpPlace;
    double mEye[3];
};
constexpr PlaceCamera kHarbourCamera{"harbour", {0.0, 1.0, -6.0}};
constexpr PlaceCamera kLighthouseCamera{"lighthouse", {0.0, 8.0, -30.0}};

// A world point through such a camera, in pixels of the picture.
inline std::array<uint32_t, 2> ProjectAlongZ(const PngReader::Picture& picture, const PlaceCamera& camera,
                                             const double (&point)[3]) {
    constexpr double kFocalLength = 1.47297;
    const double depth = point[2] - camera.mEye[2];
    const double x = picture.width / 2.0 - kFocalLength * picture.height * (point[0] - camera.mEye[0]) / depth;
    const double y = picture.height / 2.0 - kFocalLength * picture.height * (point[1] - camera.mEye[1]) / depth;
    return {uint32_t(std::floor(x)), uint32_t(std::floor(y))};
}

// Sparks rise from both emitters of the group on the gallery under the
// lamp: around each emitter's column, beside the group's node, spark pixels
// above its spawning height, and none further down the picture than a
// little below the gallery.
inline void ExpectLampSparks(const PngReader::Picture& picture) {
    const uint32_t reach = picture.height / 18;
    uint32_t lowestGallery = 0;
    for (const DemoParticle::SparkEmitter& emitter : DemoParticle::kSparkEmitters) {
        SCOPED_TRACE(emitter.mpClass);
        const Vector3 place = emitter.WorldPosition();
        const double gallery[3] = {place.x, place.y, place.z};
        const std::array<uint32_t, 2> at = ProjectAlongZ(picture, kLighthouseCamera, gallery);
        lowestGallery = std::max(lowestGallery, at[1]);
        uint32_t risen = 0;
        for (uint32_t y = 0; y + 2 < at[1]; ++y)
            for (uint32_t x = at[0] > reach ? at[0] - reach : 0; x <= std::min(at[0] + reach, picture.width - 1); ++x)
                risen += IsSparkPixel(picture.At(x, y));
        EXPECT_GE(risen, 10u) << "few sparks above " << at[0] << "," << at[1];
    }
    const PixelRect sparks = FindPixels(picture, &IsSparkPixel);
    ASSERT_FALSE(sparks.IsEmpty()) << "no spark";
    EXPECT_LE(sparks.mMaxY, lowestGallery + picture.height / 30) << "a spark far below the gallery";
}

// The embers' deep orange, or its filtered edge: red at least twice green,
// green above blue. Never the sparks' pale white, the lamp's yellow, the
// name's gold or its rose.
inline bool IsEmberPixel(const std::array<uint8_t, 4>& pixel) {
    return pixel[0] >= 100 && pixel[1] * 2 <= pixel[0] && pixel[1] * 4 >= pixel[0] && pixel[1] > pixel[2];
}

// Embers rise from the keeper's chimney: in the column around the chimney's
// mouth, ember pixels above it, and none further down the picture than a
// little below it. With the lighthouse alone in the picture, every ember
// pixel lies in that column.
inline void ExpectChimneyEmbers(const PngReader::Picture& picture, bool bLighthouseAlone) {
    const uint32_t reach = picture.height / 6;
    const Vector3 place = DemoParticle::kEmberPosition;
    const double mouth[3] = {place.x, place.y, place.z};
    const std::array<uint32_t, 2> at = ProjectAlongZ(picture, kLighthouseCamera, mouth);
    ASSERT_LT(at[0], picture.width);
    ASSERT_LT(at[1], picture.height);
    PixelRect column;
    column.Add(at[0] > reach ? at[0] - reach : 0, 0);
    column.Add(std::min(at[0] + reach, picture.width - 1), at[1] + picture.height / 30);
    uint32_t risen = 0;
    PixelRect embers;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            if (!IsEmberPixel(picture.At(x, y)))
                continue;
            if (column.Contains(x, y)) {
                risen += y + 2 < at[1];
                embers.Add(x, y);
            } else if (bLighthouseAlone) {
                embers.Add(x, y);
            }
        }
    }
    EXPECT_GE(risen, 10u) << "few embers above " << at[0] << "," << at[1];
    ASSERT_FALSE(embers.IsEmpty()) << "no ember";
    EXPECT_TRUE(column.Contains(embers.mMinX, embers.mMinY) && column.Contains(embers.mMaxX, embers.mMaxY))
        << "embers from " << embers.mMinX << "," << embers.mMinY << " to " << embers.mMaxX << "," << embers.mMaxY
        << " outside the chimney's column";
}

// A colour as the picture holds it, from its ARGB word.
constexpr std::array<uint8_t, 3> RgbOf(uint32_t argb) {
    return {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
}

// An R5 G6 B5 colour widened as the device reads it.
constexpr std::array<uint8_t, 3> Rgb565(uint32_t c) {
    constexpr auto widen = [](uint32_t value, uint32_t max) { return uint8_t((value * 255 + max / 2) / max); };
    return {widen(c >> 11, 31), widen(c >> 5 & 63, 63), widen(c & 31, 31)};
}

// The keeper's coat.
constexpr std::array<uint8_t, 3> CoatRgb() { return Rgb565(DemoMesh::kCoatColor); }

// What the lamp gives a vertex at a world point, the lamp standing at
// `lamp`: its colour times its intensity times its reach there, bias +
// slope x distance clamped to 0..1, which is 1 at the light's least distance
// (0.01, the light module's default) and 0 at its greatest.
using Light = std::array<double, 3>;
constexpr double kLampHeight = DemoLight::kLampPosition.y;
inline Light LampLightAt(const double (&point)[3], double lampHeight = kLampHeight) {
    constexpr double kMinDistance = 0.01;
    const double maxDistance = DemoLight::kLampMaxDistance;
    const double bias = kMinDistance / (maxDistance - kMinDistance) + 1.0;
    const double slope = -1.0 / (maxDistance - kMinDistance);
    const double lamp[3] = {DemoLight::kLampPosition.x, lampHeight, DemoLight::kLampPosition.z};
    const double distance = std::hypot(point[0] - lamp[0], point[1] - lamp[1], point[2] - lamp[2]);
    const double reach = std::clamp(bias + slope * distance, 0.0, 1.0);
    const Color& colour = DemoLight::kLampColor;
    const double strength = DemoLight::kLampIntensity * reach;
    return {colour.r * strength, colour.g * strength, colour.b * strength};
}

// A colour as the picture shows it lit by `light`.
inline std::array<uint8_t, 3> Lit(const std::array<uint8_t, 3>& color, const Light& light) {
    std::array<uint8_t, 3> lit{};
    for (size_t c = 0; c < 3; ++c)
        lit[c] = uint8_t(std::lround(std::min(255.0, color[c] * light[c])));
    return lit;
}

// The lamp at a point `across` units to the keeper's right and `up` above his feet.
inline Light LampLightOnKeeper(double across, double up, double lampHeight = kLampHeight) {
    const Vector3& keeper = DemoLight::kKeeperPosition;
    const double point[3] = {keeper.x + across, keeper.y + up, keeper.z};
    return LampLightAt(point, lampHeight);
}

// A point of a demo mesh and the colour it shows there, lit by the lamp
// where mbLit; all zero: the boat's paint (its texture's colour darkened by
// the paint's colour).
struct MeshPoint {
    const PlaceCamera* mpCamera;
    const char* mpWhat;
    double mPoint[3];
    std::array<uint8_t, 3> mColor;
    bool mbLit;
};
constexpr std::array<uint8_t, 3> kBoatPaint{0, 0, 0};

// The boat's near face (the middle of its hull's side, 1 unit nearer than
// its origin at (0, 0, 5)), the stairs' second riser (its texture
// coordinates run 0 to 1 along +X and down from its top: a quarter in, its
// top left quarter; three in, its bottom right) and the keeper's body and
// head.
constexpr MeshPoint kMeshPoints[] = {
    {&kHarbourCamera, "boat's hull", {0.0, 0.75, 4.0}, kBoatPaint, false},
    {&kLighthouseCamera, "second riser, top left", {3.25, 0.875, 3.25}, RgbOf(DemoMesh::kStoneShades[0][0]), true},
    {&kLighthouseCamera, "second riser, bottom right", {4.75, 0.625, 3.25}, RgbOf(DemoMesh::kStoneShades[1][1]),
     true},
    {&kLighthouseCamera, "keeper's body", {1.0, 0.7, 1.0}, CoatRgb(), true},
    {&kLighthouseCamera, "keeper's head", {1.0, 1.6, 1.0}, CoatRgb(), true},
};

// Whether the pixel is within a few levels of the colour.
inline bool IsNear(const std::array<uint8_t, 4>& pixel, const std::array<uint8_t, 3>& color) {
    constexpr int32_t kTolerance = 6;
    for (size_t c = 0; c < 3; ++c) {
        if (std::abs(int32_t(pixel[c]) - int32_t(color[c])) > kTolerance)
            return false;
    }
    return true;
}

// Whether the pixel lies among the stairs' stone shades lit by `light`,
// channel by channel.
inline bool IsStonePixel(const std::array<uint8_t, 4>& pixel, const Light& light = {1.0, 1.0, 1.0}) {
    constexpr int32_t kTolerance = 6;
    for (size_t c = 0; c < 3; ++c) {
        int32_t low = 255, high = 0;
        for (const auto& row : DemoMesh::kStoneShades) {
            for (const uint32_t shade : row) {
                const int32_t lit = int32_t(Lit(RgbOf(shade), light)[c]);
                low = std::min(low, lit);
                high = std::max(high, lit);
            }
        }
        if (int32_t(pixel[c]) < low - kTolerance || int32_t(pixel[c]) > high + kTolerance)
            return false;
    }
    return true;
}

// The lamp's light at a mesh point (white where the mesh is unlit).
inline Light LightAtMeshPoint(const MeshPoint& mesh, double lampHeight = kLampHeight) {
    return mesh.mbLit ? LampLightAt(mesh.mPoint, lampHeight) : Light{1.0, 1.0, 1.0};
}

// Each point of the meshes seen through `camera` (null: every camera) is not
// the background and shows its colour lit by the lamp hanging at
// `lampHeight`, within a few levels.
inline void ExpectMeshPoints(const PngReader::Picture& picture, const PlaceCamera* camera,
                             const std::array<uint8_t, 4>& background, bool bKeeperInStone = false,
                             double lampHeight = kLampHeight) {
    constexpr int32_t kTolerance = 6;
    for (const MeshPoint& mesh : kMeshPoints) {
        if (camera && mesh.mpCamera != camera)
            continue;
        SCOPED_TRACE(mesh.mpWhat);
        const std::array<uint32_t, 2> at = ProjectAlongZ(picture, *mesh.mpCamera, mesh.mPoint);
        ASSERT_LT(at[0], picture.width);
        ASSERT_LT(at[1], picture.height);
        const std::array<uint8_t, 4> pixel = picture.At(at[0], at[1]);
        EXPECT_NE(pixel, background) << at[0] << "," << at[1];
        if (mesh.mColor == kBoatPaint) {
            EXPECT_TRUE(IsBoatPaintPixel(pixel)) << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]);
            continue;
        }
        const Light light = LightAtMeshPoint(mesh, lampHeight);
        if (bKeeperInStone && mesh.mColor == CoatRgb()) {
            EXPECT_TRUE(IsStonePixel(pixel, light)) << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]);
            continue;
        }
        const std::array<uint8_t, 3> expected = Lit(mesh.mColor, light);
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(int32_t(pixel[c]), int32_t(expected[c]), kTolerance)
                << "channel " << c << " at " << at[0] << "," << at[1];
    }
}

// None of the points of the meshes seen through `camera` shows its colour:
// a picture of the other place.
inline void ExpectNoMeshPoints(const PngReader::Picture& picture, const PlaceCamera& camera) {
    for (const MeshPoint& mesh : kMeshPoints) {
        if (mesh.mpCamera != &camera)
            continue;
        SCOPED_TRACE(mesh.mpWhat);
        const std::array<uint32_t, 2> at = ProjectAlongZ(picture, camera, mesh.mPoint);
        ASSERT_LT(at[0], picture.width);
        ASSERT_LT(at[1], picture.height);
        const std::array<uint8_t, 4> pixel = picture.At(at[0], at[1]);
        if (mesh.mColor == kBoatPaint)
            EXPECT_FALSE(IsBoatPaintPixel(pixel)) << at[0] << "," << at[1];
        else
            EXPECT_FALSE(IsNear(pixel, Lit(mesh.mColor, LightAtMeshPoint(mesh)))) << at[0] << "," << at[1];
    }
}

// The lighthouse's corner viewport shows the keeper through a camera 3.5
// in front of him and level with his chest: the middle of the corner is
// his coat, or the stone he wears after a swap.
inline void ExpectKeeperInCorner(const PngReader::Picture& picture, bool bStone = false) {
    constexpr double kMiddle = DemoMesh::kCornerViewOrigin + DemoMesh::kCornerViewSize / 2.0;
    const std::array<uint8_t, 4> pixel =
        picture.At(uint32_t(kMiddle * picture.width), uint32_t(kMiddle * picture.height));
    const Vector3& offset = DemoMesh::kKeeperCameraOffset;
    const Light light = LampLightOnKeeper(offset.x, offset.y);
    EXPECT_TRUE(bStone ? IsStonePixel(pixel, light) : IsNear(pixel, Lit(CoatRgb(), light)))
        << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]);
}

// At night the boot script's tide gives the harbour master's name a scale
// of its own: a value the script computes ("Text Scale", added to his gold
// animation with AnimationAddLuaEntry) draws it two reference pixels a texel
// instead of his class's three. Keep in step with Games/Demo/_boot.lua.
constexpr double kNightNameScale = 2.0;

// At night the name is gold, not rose, its ink as wide and as high as its
// glyphs at the script's scale, and centred on its point.
inline void ExpectHarbourMasterNameInGold(const PngReader::Picture& picture) {
    EXPECT_TRUE(FindHarbourMasterName(picture).IsEmpty()) << "no rose ink is left";
    PixelRect gold;
    for (uint32_t y = 0; y < picture.height / 2; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
            if (IsGoldInkPixel(picture.At(x, y)))
                gold.Add(x, y);
    ASSERT_FALSE(gold.IsEmpty());
    const std::string name = kHarbourMasterName;
    const double inkWidth = double((name.size() - 1) * kNameAdvance + kNameGlyphWidth);
    const double texel = kNightNameScale * picture.height / 450.0;
    EXPECT_NEAR(double(gold.mMaxX - gold.mMinX + 1), inkWidth * texel, texel);
    EXPECT_NEAR(double(gold.mMaxY - gold.mMinY + 1), double(kNameGlyphHeight) * texel, texel);
    const std::array<double, 2> point = HarbourMasterNamePoint(picture);
    EXPECT_NEAR((gold.mMinX + gold.mMaxX + 1) / 2.0, point[0], 2.0 * texel);
    EXPECT_NEAR((gold.mMinY + gold.mMaxY + 1) / 2.0, point[1], double(kNameGlyphHeight + 2) * texel);
}

// A point `across` units to the keeper's right (+X) and `up` units above
// his feet, level with him in depth, in pixels of the lighthouse's corner
// viewport: that viewport's camera looks along +Z from his offset camera
// with the same focal length, in viewport heights.
inline std::array<uint32_t, 2> KeeperPointInCorner(const PngReader::Picture& picture, double across, double up) {
    constexpr double kFocalLength = 1.47297;
    const Vector3& keeper = DemoLight::kKeeperPosition;
    const double point[3] = {keeper.x + across, keeper.y + up, keeper.z};
    const Vector3 eye = keeper + DemoMesh::kKeeperCameraOffset;
    const double size[2] = {DemoMesh::kCornerViewSize * picture.width, DemoMesh::kCornerViewSize * picture.height};
    const double depth = point[2] - eye.z;
    const double x = DemoMesh::kCornerViewOrigin * picture.width + size[0] / 2.0 -
                     kFocalLength * size[1] * (point[0] - eye.x) / depth;
    const double y = DemoMesh::kCornerViewOrigin * picture.height + size[1] / 2.0 -
                     kFocalLength * size[1] * (point[1] - eye.y) / depth;
    return {uint32_t(std::floor(x)), uint32_t(std::floor(y))};
}

// A point of the keeper's arm, turned by `angle` about z from hanging down,
// `fromShoulder` units from his shoulder, in pixels of the corner viewport.
inline std::array<uint32_t, 2> KeeperArmPointInCorner(const PngReader::Picture& picture, double angle,
                                                      double fromShoulder) {
    return KeeperPointInCorner(picture, DemoMesh::kArmCentreX + fromShoulder * std::sin(angle),
                               DemoMesh::kShoulderHeight - fromShoulder * std::cos(angle));
}

// The arm's angle about z of a rotation given by its z and w components.
inline double ArmAngle(const float (&zw)[2]) { return 2.0 * std::atan2(double(zw[0]), double(zw[1])); }

// A quarter unit from the shoulder, where the wave holds the arm half way
// through its swing (its second frame).
inline std::array<uint32_t, 2> KeeperRaisedArmInCorner(const PngReader::Picture& picture) {
    return KeeperArmPointInCorner(picture, ArmAngle(DemoStory::kArmWaveZ[1]), 0.25);
}

// Waving and reaching at one priority, the arm stands at the per-bone
// average of the two: a quarter unit out at half of the two angles it wears
// the stone, while far out along either animation's own angle there is only
// the background (the wave swings by ten degrees either way, the average by
// five; the arm is 0.16 wide).
inline void ExpectKeeperArmAtAverage(const PngReader::Picture& picture, const std::array<uint8_t, 4>& background) {
    const double wave = ArmAngle(DemoStory::kArmWaveZ[1]);
    const double reach = ArmAngle(DemoStory::kArmReachZ);
    const struct {
        const char* what;
        double angle;
        double fromShoulder;
        bool bArm;
    } points[] = {
        {"the average", (wave + reach) / 2.0, 0.25, true},
        {"the wave alone", wave, 0.45, false},
        {"the reach alone", reach, 0.45, false},
    };
    const Light light = LampLightOnKeeper(DemoMesh::kArmCentreX, DemoMesh::kShoulderHeight);
    for (const auto& point : points) {
        SCOPED_TRACE(point.what);
        const std::array<uint32_t, 2> at = KeeperArmPointInCorner(picture, point.angle, point.fromShoulder);
        ASSERT_LT(at[0], picture.width);
        ASSERT_LT(at[1], picture.height);
        const std::array<uint8_t, 4> pixel = picture.At(at[0], at[1]);
        if (point.bArm)
            EXPECT_TRUE(IsStonePixel(pixel, light)) << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2])
                                                    << " at " << at[0] << "," << at[1];
        else
            EXPECT_EQ(pixel, background) << at[0] << "," << at[1];
    }
}

// At night the keeper is left on his idle, above his eyes: his head turned
// 30 degrees about z at the neck, toward his left shoulder (-X). The turn,
// given by its z and w components, decides the side (a positive angle
// leans toward -X). His eyes alone turn it about y, 0.28 to either side,
// and his arm passes no nearer than 0.13. Against the picture of him
// standing at rest: near the top of his head, inside the side he turns
// away from, the rest picture shows his coat and the night only the
// background; beyond the side he leans to, the rest picture shows the
// background and the night the stone he wears.
inline void ExpectKeeperHeadTurnedFromRest(const PngReader::Picture& night, const PngReader::Picture& rest,
                                           const float (&turnZW)[2], const std::array<uint8_t, 4>& background) {
    ASSERT_EQ(night.width, rest.width);
    ASSERT_EQ(night.height, rest.height);
    const double turn = 2.0 * std::atan2(double(turnZW[0]), double(turnZW[1]));
    const double awaySide = turn > 0.0 ? 1.0 : -1.0;
    // A point of the head in its own frame (across from its middle, up from
    // the neck), where the head stands at the turn.
    const auto turned = [turn](double across, double up) {
        return std::array<double, 2>{across * std::cos(turn) - up * std::sin(turn),
                                     across * std::sin(turn) + up * std::cos(turn)};
    };
    const std::array<double, 2> leaning = turned(-awaySide * 0.15, 0.35);
    const struct {
        const char* what;
        double across, up;
        bool bHeadAtRest;
    } points[] = {
        {"inside the side turned away from", awaySide * 0.15, 0.35, true},
        {"beyond the side leaned to", leaning[0], leaning[1], false},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.what);
        const double up = DemoMesh::kNeckHeight + point.up;
        const std::array<uint32_t, 2> at = KeeperPointInCorner(rest, point.across, up);
        ASSERT_LT(at[0], rest.width);
        ASSERT_LT(at[1], rest.height);
        const std::array<uint8_t, 4> atRest = rest.At(at[0], at[1]);
        const std::array<uint8_t, 4> atNight = night.At(at[0], at[1]);
        const Light light = LampLightOnKeeper(point.across, up);
        if (point.bHeadAtRest) {
            EXPECT_TRUE(IsNear(atRest, Lit(CoatRgb(), light)))
                << int(atRest[0]) << " " << int(atRest[1]) << " " << int(atRest[2]);
            EXPECT_EQ(atNight, background) << at[0] << "," << at[1];
        } else {
            EXPECT_EQ(atRest, background) << at[0] << "," << at[1];
            EXPECT_TRUE(IsStonePixel(atNight, light)) << int(atNight[0]) << " " << int(atNight[1]) << " "
                                                      << int(atNight[2]) << " at " << at[0] << "," << at[1];
        }
    }
}

// Where the waving keeper's raised arm would be: the background while he
// stands at rest, his coat or the stone he wears while he waves.
inline void ExpectKeeperArmInCorner(const PngReader::Picture& picture, bool bRaised, bool bStone,
                                    const std::array<uint8_t, 4>& background) {
    const std::array<uint32_t, 2> at = KeeperRaisedArmInCorner(picture);
    ASSERT_LT(at[0], picture.width);
    ASSERT_LT(at[1], picture.height);
    const std::array<uint8_t, 4> pixel = picture.At(at[0], at[1]);
    if (!bRaised) {
        EXPECT_EQ(pixel, background) << at[0] << "," << at[1];
        return;
    }
    const Light light = LampLightOnKeeper(DemoMesh::kArmCentreX, DemoMesh::kShoulderHeight);
    EXPECT_TRUE(bStone ? IsStonePixel(pixel, light) : IsNear(pixel, Lit(CoatRgb(), light)))
        << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]) << " at " << at[0] << "," << at[1];
}

// Where the boat stands unless a script moves it.
constexpr double kBoatOrigin[3] = {0.0, 0.0, 5.0};

// The boat's hull seen through the harbour's camera a unit either side of
// its middle (the boat standing at `origin`, its hull's side a unit nearer):
// at x -1 from it the texture's u is 0.25 (its left half, the mip's own
// colour), at x +1 it is 0.75 (the stripe). Scrolled half a texture along
// U, the two sides trade colours.
inline void ExpectBoatPaintSides(const PngReader::Picture& picture, bool bScrolled,
                                 const double (&origin)[3] = kBoatOrigin) {
    const double x = origin[0], y = origin[1] + 0.75, z = origin[2] - 1.0;
    const struct {
        double mPoint[3];
        bool mbStripe;
    } sides[] = {{{x - 1.0, y, z}, bScrolled}, {{x + 1.0, y, z}, !bScrolled}};
    for (const auto& side : sides) {
        SCOPED_TRACE(side.mPoint[0]);
        const std::array<uint32_t, 2> at = ProjectAlongZ(picture, kHarbourCamera, side.mPoint);
        ASSERT_LT(at[0], picture.width);
        ASSERT_LT(at[1], picture.height);
        const std::array<uint8_t, 4> pixel = picture.At(at[0], at[1]);
        EXPECT_TRUE(IsBoatPaintPixel(pixel));
        EXPECT_EQ(IsNear(pixel, Rgb565(DemoMesh::kBoatStripeColor)), side.mbStripe)
            << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]);
    }
}

} // namespace EngineTest
