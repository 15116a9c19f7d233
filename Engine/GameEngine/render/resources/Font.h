#pragma once

// The bitmap-font resource ("font"): glyph metrics by character code, the
// texture pages the glyphs are drawn from, and the line metrics. Also the
// creation parameters that font export settings store. A font is deleted
// through K3RenderResource::DeferredDelete; its pages release their device
// objects when the font is deleted. Deleting a font on the main thread first
// lets the render thread finish the frames it holds, which may still draw
// with the pages.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/K3RenderResource.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <cstdint>

class MetaStream;

class Font : public K3RenderResource {
public:
    static constexpr const char* kExtension = "font";

    // Where one glyph lies on its page and how it is placed.
    struct GlyphInfo {
        int32_t mTexturePage = 0;
        int32_t mChannel = 0;
        TRect<float> mGlyph;
        float mWidth = -1.0f;
        float mHeight = -1.0f;
        float mXOffset = 0.0f;
        float mYOffset = 0.0f;
        float mXAdvance = -1.0f;
    };

    // How a font is made from a face. Only some fields are described and
    // stored; the rest keep their defaults and travel with copies.
    struct FontCreateParam {
        String faceName;
        int32_t pointSize = 20;
        int32_t weight = 0;
        int32_t charSet = 0;
        int32_t pageWidth = 512;
        int32_t pageHeight = 512;
        bool bAntiAliased = true;
        const char* pCharacterRanges = kDefaultCharacterRanges;
        int32_t outlineThickness = 0;
        uint8_t outlineStyle = 0;
        int32_t paddingX = 4;
        int32_t paddingY = 4;
        bool bUnfiltered = false;
        bool bSuperSampling = true;
    };

    static constexpr const char* kDefaultCharacterRanges = "32-126,160-255";
    // Codes below this find their glyph without a search.
    static constexpr uint32_t kDirectGlyphCodes = 256;

    ~Font() override;

    // Serialise: member-wise; after a read the glyphs that cannot be drawn
    // are dropped and every page is counted as a font texture. A failed
    // read returns before any page is touched.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData);
    // Destroy: hands the font to K3RenderResource::DeferredDelete.
    static int32_t Destroy(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* userData);
    // Attach to a handle: the default attach, then the font, its pages and
    // its glyph records as the object size.
    static int32_t AttachToHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* userData);
    // Device memory query: the pages' accounted bytes (a 32-bit integer).
    static int32_t ReportDeviceBytes(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                     void* userData);

    // The glyph of the code when its rectangle has width; else the glyph of
    // code 0 whatever its size; else an empty glyph whose width, height and
    // advance are -1. Never null.
    const GlyphInfo& GetGlyph(int32_t code) const;
    // The glyph of the code, added with the defaults when absent, to be
    // filled in place. Glyphs enter the font only here and by a read.
    GlyphInfo& EditGlyph(uint32_t code);
    const Map<uint32_t, GlyphInfo>& GetGlyphs() const { return mGlyphInfo; }
    // The page glyphs are drawn from; null for a font without pages.
    K3Texture* GetFirstTexturePage() { return GetTexturePage(0); }
    // The page of that index; null past the pages, so that a glyph naming a
    // page the file lacks draws nothing.
    K3Texture* GetTexturePage(int32_t index);
    // The sum of the pages' accounted device bytes.
    int32_t GetPageBytes() const;

    String mName;
    bool mbUnicode = false;
    float mHeight = 0.0f;
    float mBase = 0.0f;
    float mWiiScale = 0.5f;
    float mFontScale = 1.0f;
    bool mIsDistanceField = false;
    DCArray<K3Texture> mTexturePages;

private:
    template <class T>
    friend struct MetaClassBuilder;

    // A glyph stored without area (a space, say) draws as code 0.
    static bool HasArea(const GlyphInfo& glyph) { return glyph.mGlyph.right - glyph.mGlyph.left != 0.0f; }
    // After a read: glyphs whose code no text reaches, or that name a page
    // or channel the font lacks, or a rectangle or metric that is not a
    // finite number, are reported with the file's name and dropped.
    void DropUndrawableGlyphs(MetaStream& stream);
    // GetGlyph past the direct codes with area: the search and the fall-backs.
    const GlyphInfo& FindGlyph(uint32_t code) const;
    // Points every direct code at its stored glyph (null when absent).
    void UpdateGlyphLookup();

    Map<uint32_t, GlyphInfo> mGlyphInfo;
    // The map's own nodes, which stay put while others are added: a glyph
    // edited in place is seen as it is.
    const GlyphInfo* mpDirectGlyphs[kDirectGlyphCodes] = {};
};

// Every glyph of every character of a text is looked up, several times
// while it is laid out: the common codes take one load and one compare.
inline const Font::GlyphInfo& Font::GetGlyph(int32_t code) const {
    const uint32_t key = uint32_t(code);
    if (key < kDirectGlyphCodes) {
        const GlyphInfo* const glyph = mpDirectGlyphs[key];
        if (glyph && HasArea(*glyph))
            return *glyph;
    }
    return FindGlyph(key);
}

ENGINE_CLASS_TYPE_NAME(Font);
ENGINE_STRUCT_TYPE_NAME(Font::GlyphInfo);

// Extension "font", a graphics resource. Members in order: mName, mbUnicode,
// mHeight, mBase, mWiiScale, mFontScale, mGlyphInfo, mTexturePages,
// mIsDistanceField. Fonts are not copied.
template <>
struct MetaClassBuilder<Font> {
    static void Build(MetaClassDescription& description);
};

// Members in order: mTexturePage, mChannel, mGlyph, mWidth, mHeight,
// mXOffset, mYOffset, mXAdvance.
template <>
struct MetaClassBuilder<Font::GlyphInfo> {
    static void Build(MetaClassDescription& description);
};

ENGINE_MAP_CLASSES(extern, uint32_t, Font::GlyphInfo, std::less<uint32_t>)
extern template struct MapMeta<uint32_t, Font::GlyphInfo, std::less<uint32_t>>;

ENGINE_STRUCT_TYPE_NAME(Font::FontCreateParam);

// Members in order: faceName, pointSize, weight, outlineThickness,
// bUnfiltered, bSuperSampling.
template <>
struct MetaClassBuilder<Font::FontCreateParam> {
    static void Build(MetaClassDescription& description);
};
