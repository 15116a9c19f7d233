/*
 * Registers a font class with the engine's meta system and supplies what that system calls to
 * read, size, measure and destroy a font. Glyphs live in a map keyed by character code and point
 * into texture pages by index, while mpDirectGlyphs holds raw pointers to the map's nodes for the
 * low codes. Those pointers are the state to guard: a read must first drop bad glyphs, then
 * rebuild the table, before a lookup uses it. Teardown detaches the pages from their users and
 * defers the delete, since the render thread may still be drawing with them.
 */
#include "GameEngine/render/resources/Font.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/CacheUnloadRing.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/RenderThread.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>

ENGINE_MAP_CLASSES(, uint32_t, Font::GlyphInfo, std::less<uint32_t>)
template struct MapMeta<uint32_t, Font::GlyphInfo, std::less<uint32_t>>;

// The frames the render thread holds may still draw with the pages; the
// flush also brings the device back, so the pages release their device
// objects on the thread that holds it. Only the main thread flushes; other
// threads delete a font directly only while no render thread runs (else it
// waits in the render-side list).
Font::~Font() {
    // Runs in the destructor body, so the pages, which are members, are still whole while the
    // render thread finishes; they are destroyed only after the body returns.
    if (Thread::IsMainThread())
        RenderThread::Flush();
}

namespace {

// A page's colour channels: red, green, blue, alpha.
constexpr int32_t kPageChannels = 4;
// The highest code a text decodes to: one byte, or one Unicode scalar.
constexpr uint32_t kLastByteCode = Font::kDirectGlyphCodes - 1;
constexpr uint32_t kLastUnicodeCode = 0x10FFFF;

// Why a stored glyph can never be drawn as stored, written to `why`; false
// when it can.
bool FindGlyphFault(const Font& font, uint32_t code, const Font::GlyphInfo& glyph, char (&why)[128]) {
    // The limit for a one-byte font is also the end of the direct table, so each glyph that such a
    // font keeps after a read has a slot in mpDirectGlyphs. The checks below stop at the first
    // fault, and `why` is written only when one is found.
    const uint32_t lastCode = font.mbUnicode ? kLastUnicodeCode : kLastByteCode;
    if (code > lastCode) {
        snprintf(why, sizeof(why), "its code lies past the last code %u of a %s font", lastCode,
                 font.mbUnicode ? "Unicode" : "one-byte");
        return true;
    }
    // The valid range is 0 to page count - 1, so a font read with no pages loses all its glyphs
    // here. This needs the pages to be loaded before the check runs.
    if (glyph.mTexturePage < 0 || glyph.mTexturePage >= font.mTexturePages.GetSize()) {
        snprintf(why, sizeof(why), "it names page %d of %d pages", glyph.mTexturePage, font.mTexturePages.GetSize());
        return true;
    }
    if (glyph.mChannel < 0 || glyph.mChannel >= kPageChannels) {
        snprintf(why, sizeof(why), "it names channel %d of %d channels", glyph.mChannel, kPageChannels);
        return true;
    }
    // One NaN or infinity here would spread into the position of whatever is laid out from the
    // glyph, so the rectangle and metrics are tested together.
    const float values[] = {glyph.mGlyph.left, glyph.mGlyph.right, glyph.mGlyph.top,  glyph.mGlyph.bottom,
                            glyph.mWidth,      glyph.mHeight,      glyph.mXOffset,     glyph.mYOffset,
                            glyph.mXAdvance};
    if (!std::all_of(std::begin(values), std::end(values), [](float value) { return std::isfinite(value); })) {
        snprintf(why, sizeof(why), "its rectangle or metrics are not finite numbers");
        return true;
    }
    return false;
}

} // namespace

// Erasing leaves any mpDirectGlyphs entry for that glyph dangling, so the caller must run
// UpdateGlyphLookup afterwards, as Serialize does.
void Font::DropUndrawableGlyphs(MetaStream& stream) {
    for (auto glyph = mGlyphInfo.begin(); glyph != mGlyphInfo.end();) {
        char why[128];
        if (!FindGlyphFault(*this, glyph->first, glyph->second, why)) {
            ++glyph;
            continue;
        }
        // Printed before the erase, because the code is read from the node about to be freed.
        ConsolePrintf("ERROR: font %s: glyph %u: %s; the glyph is dropped\n",
                      stream.GetStreamNameText().c_str(), glyph->first, why);
        // erase returns the following node, so the loop advances either here or by ++glyph, never
        // both; advancing the erased iterator would be undefined.
        glyph = mGlyphInfo.erase(glyph);
    }
}

// Wraps the default member-by-member serialization and does its extra work only when reading.
// Glyphs are checked only after a successful read, as the check relies on mbUnicode and the page
// count. The lookup is rebuilt before either failure return, so a font that is refused still holds
// no stale glyph pointers.
int32_t Font::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData) {
    const int32_t result = MetaOperation_Serialize(object, description, member, userData);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const bool bReading = stream.IsReading();
    Font& font = *static_cast<Font*>(object);
    if (bReading && result == eMetaOp_Succeed)
        font.DropUndrawableGlyphs(stream);
    // A read replaces the map's nodes, even one that fails half way.
    if (bReading)
        font.UpdateGlyphLookup();
    if (result != eMetaOp_Succeed)
        return result;
    // Every line a text lays out is measured by these.
    if (bReading && !(std::isfinite(font.mHeight) && std::isfinite(font.mBase) && std::isfinite(font.mFontScale)))
        return stream.RefuseRead("font", "its line height, baseline or scale is not a finite number");
    if (bReading) {
        DCArray<K3Texture>& pages = static_cast<Font*>(object)->mTexturePages;
        for (int32_t i = 0; i < pages.GetSize(); ++i)
            pages[i].SetMemoryCategory(eGFXKind_FontTexture);
    }
    return eMetaOp_Succeed;
}

// Text drawn with the pages and the frame being built let go of them here,
// on the thread that drops the font: the render side deletes the pages later.
int32_t Font::Destroy(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    // A null object counts as already destroyed and reports success.
    if (!object)
        return eMetaOp_Succeed;
    Font* const font = static_cast<Font*>(object);
    for (int32_t i = 0; i < font->mTexturePages.GetSize(); ++i) {
        font->mTexturePages[i].CallResetListeners();
        font->mTexturePages[i].CancelQueuedUploads();
    }
    // Must stay last: the font is handed over for deletion here and should not be touched
    // afterwards.
    font->DeferredDelete();
    return eMetaOp_Succeed;
}

// Lets the embedded resources register first and records a size only if that succeeds and there is
// an object and a handle info to write to; otherwise the registration result is passed through
// unchanged.
int32_t Font::AttachToHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
    const int32_t result = RegisterEmbeddedResources(object, description, member, userData);
    if (result != eMetaOp_Succeed || !object || !userData)
        return result;
    const Font& font = *static_cast<const Font*>(object);
    // An estimate from element counts: 2 pages and 100 glyphs give sizeof(Font) + 2 *
    // sizeof(K3Texture) + 100 * sizeof(GlyphInfo). Map keys, node overhead and the pages' device
    // memory are not included; ReportDeviceBytes covers the last.
    const uint64_t size = sizeof(Font) + uint64_t(font.mTexturePages.GetSize()) * sizeof(K3Texture) +
                          uint64_t(font.mGlyphInfo.size()) * sizeof(GlyphInfo);
    static_cast<HandleObjectInfo*>(userData)->SetObjectSize(size);
    return result;
}

// The caller must pass the address of an int32_t as `bytes`, since the result is written through
// that type.
int32_t Font::ReportDeviceBytes(void* object, MetaClassDescription*, MetaMemberDescription*, void* bytes) {
    if (!object || !bytes)
        return eMetaOp_Fail;
    *static_cast<int32_t*>(bytes) = static_cast<const Font*>(object)->GetPageBytes();
    return eMetaOp_Succeed;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// mpDirectGlyphs is left out of the member list because it holds pointers derived from mGlyphInfo,
// which Serialize rebuilds after a read.
void MetaClassBuilder<Font>::Build(MetaClassDescription& description) {
    // Static, so the entries handed to Install and AddMembers outlive this call. Each installed
    // operation takes its own slot.
    static MetaOperationDescription operations[4]{};
    static MetaMemberDescription members[9];
    MetaClassDescription* const floating = GetMetaClassDescription<float>();
    MetaClassDescription* const boolean = GetMetaClassDescription<bool>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", uint32_t(offsetof(Font, mName)), 0, GetMetaClassDescription<String>()},
        {"mbUnicode", uint32_t(offsetof(Font, mbUnicode)), 0, boolean},
        {"mHeight", uint32_t(offsetof(Font, mHeight)), 0, floating},
        {"mBase", uint32_t(offsetof(Font, mBase)), 0, floating},
        {"mWiiScale", uint32_t(offsetof(Font, mWiiScale)), 0, floating},
        {"mFontScale", uint32_t(offsetof(Font, mFontScale)), 0, floating},
        {"mGlyphInfo", uint32_t(offsetof(Font, mGlyphInfo)), 0,
         GetMetaClassDescription<Map<uint32_t, Font::GlyphInfo>>()},
        {"mTexturePages", uint32_t(offsetof(Font, mTexturePages)), 0, GetMetaClassDescription<DCArray<K3Texture>>()},
        {"mIsDistanceField", uint32_t(offsetof(Font, mIsDistanceField)), 0, boolean},
    };
    // A member added to the layout without growing the static array fails to compile instead of
    // overrunning it.
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = Font::kExtension;
    description.mFlags |= kMetaFlagGraphicsResource;
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &Font::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpDestroy, &Font::Destroy);
    ContainerMeta::Install(description, operations[2], eMetaOpAttachToHandle, &Font::AttachToHandle);
    ContainerMeta::Install(description, operations[3], eMetaOpRenderIntegerQuery, &Font::ReportDeviceBytes);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

void MetaClassBuilder<Font::GlyphInfo>::Build(MetaClassDescription& description) {
    using G = Font::GlyphInfo;
    static MetaMemberDescription members[8];
    MetaClassDescription* const int32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const floating = GetMetaClassDescription<float>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mTexturePage", uint32_t(offsetof(G, mTexturePage)), 0, int32},
        {"mChannel", uint32_t(offsetof(G, mChannel)), 0, int32},
        {"mGlyph", uint32_t(offsetof(G, mGlyph)), 0, GetMetaClassDescription<TRect<float>>()},
        {"mWidth", uint32_t(offsetof(G, mWidth)), 0, floating},
        {"mHeight", uint32_t(offsetof(G, mHeight)), 0, floating},
        {"mXOffset", uint32_t(offsetof(G, mXOffset)), 0, floating},
        {"mYOffset", uint32_t(offsetof(G, mYOffset)), 0, floating},
        {"mXAdvance", uint32_t(offsetof(G, mXAdvance)), 0, floating},
    };
    // The array size and the layout must change together here too.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<Font::FontCreateParam>::Build(MetaClassDescription& description) {
    using P = Font::FontCreateParam;
    static MetaMemberDescription members[6];
    MetaClassDescription* const int32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const boolean = GetMetaClassDescription<bool>();
    const ContainerMeta::MemberLayout layout[] = {
        {"faceName", uint32_t(offsetof(P, faceName)), 0x20, GetMetaClassDescription<String>()},
        {"pointSize", uint32_t(offsetof(P, pointSize)), 0, int32},
        {"weight", uint32_t(offsetof(P, weight)), 0x20, int32},
        {"outlineThickness", uint32_t(offsetof(P, outlineThickness)), 0, int32},
        {"bUnfiltered", uint32_t(offsetof(P, bUnfiltered)), 0, boolean},
        {"bSuperSampling", uint32_t(offsetof(P, bSuperSampling)), 0, boolean},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

// A map hit counts only if its rectangle has area; otherwise the glyph for code 0 stands in, and
// failing that an empty one, so callers always get a usable reference. kEmptyGlyph is static
// because that reference outlives the call.
const Font::GlyphInfo& Font::FindGlyph(uint32_t code) const {
    static const GlyphInfo kEmptyGlyph;
    if (code >= kDirectGlyphCodes) {
        const auto found = mGlyphInfo.find(code);
        if (found != mGlyphInfo.end() && HasArea(found->second))
            return found->second;
    }
    return mpDirectGlyphs[0] ? *mpDirectGlyphs[0] : kEmptyGlyph;
}

// Creates the glyph if the code is new, and sets its direct slot in the same step so the table
// never lags behind the map. Nothing is validated here, unlike on a read.
Font::GlyphInfo& Font::EditGlyph(uint32_t code) {
    GlyphInfo& glyph = mGlyphInfo[code];
    if (code < kDirectGlyphCodes)
        mpDirectGlyphs[code] = &glyph;
    return glyph;
}

void Font::UpdateGlyphLookup() {
    // Cleared first, so a code no longer in the map ends up null rather than pointing at a freed
    // node.
    std::fill(std::begin(mpDirectGlyphs), std::end(mpDirectGlyphs), nullptr);
    for (const auto& [code, glyph] : mGlyphInfo) {
        // Keys come in ascending order, so the first one past the table ends the work: with keys
        // 65, 66 and kDirectGlyphCodes + 5, two slots are filled and the loop stops at the third.
        if (code >= kDirectGlyphCodes)
            break;
        mpDirectGlyphs[code] = &glyph;
    }
}

// Returns null for a negative or too large index; otherwise the page still belongs to the font.
K3Texture* Font::GetTexturePage(int32_t index) {
    return index >= 0 && index < mTexturePages.GetSize() ? &mTexturePages[index] : nullptr;
}

// Sums in 64 bits and caps the result, so a large total cannot wrap negative: three pages of
// 1,000,000,000 bytes report 2,147,483,647.
int32_t Font::GetPageBytes() const {
    int64_t bytes = 0;
    for (int32_t i = 0; i < mTexturePages.GetSize(); ++i)
        bytes += mTexturePages[i].GetAccountedBytes();
    return int32_t(std::min<int64_t>(bytes, INT32_MAX));
}
