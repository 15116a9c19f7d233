// The textures and font the renderer keeps by fixed name, held by the
// texture layer behind the renderer core's built-in service: the static
// solid textures registered in memory, the toon ramps per band count, the
// lookup textures and the default font loaded by name when their files
// appear.

#include "GameEngine/render/resources/BuiltInTextures.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "TexelWords.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include "../../metastream/MetaStreamTestSupport.h"
#include "../../resources/LocationTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;

// Gives each test its own services over a temporary folder that hangs below the master location,
// so that a file written there can be loaded by its name. SetUp builds the layers from the
// locations up to the texture services, and TearDown takes them down with the built-ins first,
// while the services they were made through still stand.
class BuiltInTexturesTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // The container services are a member, built with the fixture before SetUp runs, so their
        // result can be checked here.
        ASSERT_TRUE(mServices.ok);
        Thread::Initialize();
        CreateMasterLocation();
        mFolder = Folder("game");
        // Create hands the new location back through its first argument, which is why the pointer
        // is checked afterwards. The master location has to exist by the time the child is added
        // to it.
        ResourceConcreteLocation_Directory::Create(mLocation, Symbol("<Game>/"), String(mFolder.c_str()), false);
        ASSERT_TRUE(mLocation);
        GetMasterLocation()->AddChild(Symbol("game"), 10, mLocation.Get());
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        // The pointer is not kept: TearDown deletes the manager through ObjectCacheManager::Get().
        ASSERT_NE(new ObjectCacheManager(), nullptr);
        InstallTextureServices();
        InstallTextureUploadService();
        // Fetched only after the texture services are installed, since they provide this service.
        mpBuiltIns = Service<BuiltInTextureService>::Get();
        ASSERT_NE(mpBuiltIns, nullptr);
    }
    void TearDown() override {
        // The built-ins go first, while the upload service, the object cache and the handle
        // registry are still in place.
        mpBuiltIns->ReleaseTextures();
        mpBuiltIns->ReleaseDefaultFont();
        RemoveTextureUploadService();
        RemoveTextureServices();
        delete ObjectCacheManager::Get();
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
        // Dropped by hand, as the member would otherwise keep its reference until the fixture is
        // destroyed, after the base class has torn down.
        mLocation = nullptr;
        TempFolderTest::TearDown();
    }

    template <class T>
    void Store(const char* name, T& object) {
        // The object is serialized as a stored file would be, so the later load goes through the
        // real read path. A failed assertion here leaves only this function, not the calling test.
        const Bytes bytes = WriteObject(object);
        ASSERT_FALSE(bytes.empty());
        // The name is appended directly, so mFolder has to end in a separator.
        WriteFile(mFolder + name, std::string(bytes.begin(), bytes.end()));
        // The location was created before this file was written; the refresh lets a lookup by name
        // find it.
        ResourceDirectory::RefreshAll();
    }

    ContainerServices mServices;
    std::string mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
    // Borrowed from the service registry in SetUp; the fixture never deletes it.
    BuiltInTextureService* mpBuiltIns = nullptr;
};

// One texel of the colour's ARGB word, described as an opaque full-colour
// texture; made once and kept.
TEST_F(BuiltInTexturesTest, StaticTexturesAreSolidOneByOneTextures) {
    EXPECT_EQ(GetWhiteTexture(1), nullptr) << "nothing before the built-ins are made";
    mpBuiltIns->CreateStaticTextures();
    struct StaticCase {
        K3Texture* mpTexture;
        const char* mpName;
        uint32_t mTexel;
    };
    // The getters run while the table is built, so frame 5 is recorded as the last use of both
    // textures and is read back below.
    const StaticCase cases[] = {
        {GetWhiteTexture(5), "Static White Texture", 0xFFFFFFFF},
        {GetBlackTexture(5), "Static Black Texture", 0x00000000},
    };
    for (const StaticCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        ASSERT_NE(c.mpTexture, nullptr);
        EXPECT_EQ(c.mpName, c.mpTexture->mName.ToStdString());
        EXPECT_EQ(1u, c.mpTexture->mWidth);
        EXPECT_EQ(1u, c.mpTexture->mHeight);
        EXPECT_EQ(1u, c.mpTexture->mNumMipLevels);
        EXPECT_EQ(K3Texture::eSurface_ARGB8, c.mpTexture->mSurfaceFormat);
        EXPECT_EQ(std::vector<uint32_t>{c.mTexel}, TexelWords(*c.mpTexture));
        // Black's texel has a zero alpha byte, yet both textures must be described as having no
        // alpha.
        EXPECT_EQ(K3Texture::eTxNoAlpha, c.mpTexture->mAlphaMode);
        EXPECT_EQ(K3Texture::eTxColorFull, c.mpTexture->mColorMode);
        EXPECT_EQ(5u, c.mpTexture->GetLastUsedFrame());
    }
    // A second call must keep the existing textures: the pointers taken before it are still the
    // ones returned.
    mpBuiltIns->CreateStaticTextures();
    EXPECT_EQ(cases[0].mpTexture, GetWhiteTexture(6));
    EXPECT_EQ(cases[1].mpTexture, GetBlackTexture(6));
}

// Band count 0 is the white texture; a new count makes a clamped ramp that
// the frame's queued work fills: for 3 bands, 22 texels of the start, 22 of
// the middle and 20 of the end colour.
TEST_F(BuiltInTexturesTest, ToonTexturesAreMadeOncePerBandCount) {
    mpBuiltIns->CreateStaticTextures();
    LinearHeap heap(65536);
    // Frame 4 is the number the ramp must carry as its last use at the end of the test.
    RenderFrameContext context(heap, 4);
    EXPECT_EQ(GetWhiteTexture(1), GetToonTexture(context, 0));

    K3Texture* const toon = GetToonTexture(context, 3);
    ASSERT_NE(toon, nullptr);
    EXPECT_EQ("ToonTexture_3", toon->mName.ToStdString());
    EXPECT_EQ(0u, toon->mSamplerState.GetValue(eSamplerState_AddressU));
    EXPECT_EQ(0u, toon->mSamplerState.GetValue(eSamplerState_AddressV));
    // The low byte is masked away on both sides, so this compares only the bits above it with the
    // default state; the two address modes are checked on their own above.
    EXPECT_EQ(K3SamplerStateBlock::kDefault & ~0xFFu, toon->mSamplerState.mData & ~0xFFu);
    EXPECT_TRUE(TexelWords(*toon).empty()) << "filled by the frame's work";
    // Asking again with the same count returns the same texture even though its texels are not
    // there yet; another count gets a texture of its own.
    EXPECT_EQ(toon, GetToonTexture(context, 3));
    EXPECT_NE(toon, GetToonTexture(context, 1));

    RenderMemoryShortfall shortfall;
    // The fill is queued on the context, so the ramp has no texels until this call; it has to
    // finish without waiting.
    ASSERT_EQ(RenderFrameContext::eProcess_Done,
              context.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, context.GetFrameNumber()));
    // Texel 21 is the last of the start colour, 43 the last of the middle one. The middle grey D8
    // (216) is halfway between B2 (178) and FF (255), rounded down.
    const std::vector<uint32_t> texels = TexelWords(*toon);
    ASSERT_EQ(64u, texels.size());
    for (uint32_t x = 0; x < 64; ++x)
        EXPECT_EQ(x < 22 ? 0xFFB2B2B2u : x < 44 ? 0xFFD8D8D8u : 0xFFFFFFFFu, texels[x]) << x;
    EXPECT_EQ(K3Texture::eTxToonLookup, toon->mType);
    EXPECT_EQ(4u, toon->GetLastUsedFrame());
}

// A lookup or font whose file is missing gives null and is tried again on
// the next call.
TEST_F(BuiltInTexturesTest, LookupsAndTheFontLoadOnceTheirFilesExist) {
    const std::pair<int32_t, const char*> lookups[] = {
        {eBuiltInLookup_SMAAArea, "smaa_area_lookup.d3dtx"},
        {eBuiltInLookup_SMAASearch, "smaa_search_lookup.d3dtx"},
        {eBuiltInLookup_Random, "random_lookup.d3dtx"},
    };
    // These calls come before the files exist, and their failure must not be remembered, or the
    // loads further down would return null too.
    for (const auto& [lookup, name] : lookups)
        EXPECT_EQ(mpBuiltIns->GetLookupTexture(lookup, 2), nullptr) << name;
    mpBuiltIns->LoadDefaultFont();
    EXPECT_EQ(mpBuiltIns->GetDefaultFont(), nullptr);

    for (const auto& [lookup, name] : lookups) {
        K3Texture stored;
        // An empty texture is enough to store, but it needs its name, which is compared after
        // loading.
        stored.mName = name;
        Store(name, stored);
    }
    Font font;
    // The name lacks the file's extension, so finding "default" after the load shows that it came
    // from the stored object and not from the file name.
    font.mName = "default";
    Store("default.font", font);

    for (const auto& [lookup, name] : lookups) {
        SCOPED_TRACE(name);
        // Frame 9 is recorded as the last use; the call with frame 10 further down must return the
        // same object instead of loading another.
        K3Texture* const texture = mpBuiltIns->GetLookupTexture(lookup, 9);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(name, texture->mName.ToStdString());
        EXPECT_EQ(9u, texture->GetLastUsedFrame());
        EXPECT_EQ(texture, mpBuiltIns->GetLookupTexture(lookup, 10));
    }
    // The count is one past the last lookup and must give null instead of reading beyond the
    // table.
    EXPECT_EQ(mpBuiltIns->GetLookupTexture(eBuiltInLookup_Count, 1), nullptr);
    // The earlier attempt found no file; the font is there only after loading is requested again.
    mpBuiltIns->LoadDefaultFont();
    ASSERT_NE(mpBuiltIns->GetDefaultFont(), nullptr);
    EXPECT_EQ("default", mpBuiltIns->GetDefaultFont()->mName.ToStdString());
    mpBuiltIns->ReleaseDefaultFont();
    EXPECT_EQ(mpBuiltIns->GetDefaultFont(), nullptr);
}

// The script-written font, stored as the default font, loads through its
// handle with its glyphs and both pages, counted as font textures; the
// pages' texels arrive when the pages are read.
TEST_F(BuiltInTexturesTest, TheDefaultFontLoadsFromItsFileWithGlyphsAndPages) {
    std::ifstream file(std::filesystem::path(ENGINE_FONT_FIXTURES) / "title.font", std::ios::binary);
    // Read in binary mode so that no byte is translated. A missing fixture gives an empty string,
    // which the next assertion stops at.
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    ASSERT_FALSE(bytes.empty());
    // Written as raw bytes, not through Store, which would serialize an object again. The font
    // therefore keeps the name stored inside it, "title.font", though the file is called
    // default.font.
    WriteFile(mFolder + "default.font", bytes);
    ResourceDirectory::RefreshAll();
    mpBuiltIns->LoadDefaultFont();
    Font* const font = mpBuiltIns->GetDefaultFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->mName, "title.font");
    EXPECT_EQ(font->GetGlyphs().size(), 6u);
    EXPECT_EQ(font->GetGlyph('A').mXAdvance, 6.0f);
    EXPECT_EQ(font->GetGlyph('Z').mXAdvance, 5.0f) << "code 0's box";

    // The top rows of the pages in make_font.py: '#' 255, '.' 0.
    const struct {
        const char* mpName;
        const char* mpTopRow;
    } pages[] = {{"title_0.d3dtx", "####.#####.####."}, {"title_1.d3dtx", ".####..."}};
    ASSERT_EQ(font->mTexturePages.GetSize(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(pages[i].mpName);
        K3Texture& page = font->mTexturePages[i];
        EXPECT_EQ(page.mName, pages[i].mpName);
        EXPECT_EQ(page.GetMemoryCategory(), eGFXKind_FontTexture);
        // Loading the font does not bring the pages' texels with it, so they are read here before
        // the region is looked at.
        page.LoadAllRegions();
        const std::span<const uint8_t> texels = page.GetRegionData(0);
        const std::string top = pages[i].mpTopRow;
        // The region holds the whole page, of which only the top row is compared. A texel is one
        // byte and the top row comes first, so x indexes the region directly.
        ASSERT_GE(texels.size(), top.size());
        for (size_t x = 0; x < top.size(); ++x)
            EXPECT_EQ(texels[x], top[x] == '#' ? 255 : 0) << x;
    }
}

} // namespace
