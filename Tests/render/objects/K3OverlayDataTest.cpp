// The overlay resource and its records: descriptions with members in stored
// order, defaults, the stored form through both meta streams, overlays
// written by render/resources/sheets/make_sheets.py from the stored layout,
// handle text, copies sharing their resources, and the fuzzer's saved
// inputs. The chore and dialog handles' descriptions come from the chores
// and the dialogs, as at start-up.

#include "../../fuzz/OverlayFuzzInputs.h"
#include "../../fuzz/SavedFuzzInputs.h"
#include "../../metastream/MetaStreamFixture.h"
#include "../../support/HandleRegistryFixture.h"
#include "../../support/MetaExpect.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "../../support/JoinedText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;

// Reads a whole fixture file by name. Binary mode matters because the bytes are later compared
// with what the engine writes, so no newline may be translated. A file that cannot be opened gives
// empty bytes, not an error, so a caller that depends on the file has to check for that.
Bytes OverlayFile(const char* name) {
    std::ifstream file(std::filesystem::path(ENGINE_SHEET_FIXTURES) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Builds a sprite record whose position, size, animation, speed and flags all differ from the
// defaults: size (0.5, 0.25) against (1, 1), speed 10 against 1, flags 1 against 0. A member lost
// on the way through a stream then shows up as its default instead of matching by luck.
K3OverlayObjectData_Sprite MakeSprite(const char* name, const char* sheet, const char* animation) {
    K3OverlayObjectData_Sprite sprite;
    sprite.mName = Symbol(name);
    sprite.mParams.mhSprite = Handle<ParticleSprite>(Symbol(sheet));
    sprite.mParams.mInitialPosition = Vector2(0.9f, 0.85f);
    sprite.mParams.mSize = Vector2(0.5f, 0.25f);
    sprite.mParams.mAnimation = Symbol(animation);
    sprite.mParams.mAnimationSpeed = 10.0f;
    sprite.mParams.mFlags.mFlags = K3OverlaySpriteParams::eOverlaySprite_AnimationLoop;
    return sprite;
}

// Builds a text record that names a font, a dialog node and literal text at once, so one object
// exercises each member of the text parameters. The caller picks only the record's name and its
// text; the resource names are fixed and the read-back test expects exactly these.
K3OverlayObjectData_Text MakeText(const char* name, const char* text) {
    K3OverlayObjectData_Text object;
    object.mName = Symbol(name);
    object.mParams.mhFont = Handle<Font>(Symbol("harbour.font"));
    // The handle is made as a Handle<Dlg> first, so that it is tied to the dialog type, and
    // reaches the field as a HandleBase.
    object.mParams.mhDlg = HandleBase(Handle<Dlg>(Symbol("hints.dlog")));
    object.mParams.mDlgNodeName = Symbol("hint_lighthouse");
    object.mParams.mText = text;
    object.mParams.mInitialPosition = Vector2(0.5f, 0.1f);
    return object;
}

class K3OverlayDataTest : public MetaStreamFixture {
protected:
    // Handles are stored by their resources' names.
    void SetUp() override {
        // The stream fixture comes up before the handle registry, and TearDown takes them down in
        // the reverse order. Keep the two mirrored when adding another step.
        MetaStreamFixture::SetUp();
        StartHandleRegistry();
    }
    void TearDown() override {
        StopHandleRegistry();
        MetaStreamFixture::TearDown();
    }

    // GoogleTest makes a new fixture object for each test, so this member is constructed before
    // SetUp runs and destroyed after TearDown has finished.
    OverlayFuzz::HandleTypes mHandleTypes;
};

// Pins the reflected layout: each table gives name, flags and type description in stored order.
// Renaming, reordering or retyping a member has to be matched here, and it also changes what the
// fixture files and the fuzz seeds must contain.
TEST_F(K3OverlayDataTest, MembersInStoredOrder) {
    MetaClassDescription* const symbol = GetMetaClassDescription<Symbol>();
    MetaClassDescription* const vector2 = GetMetaClassDescription<Vector2>();
    MetaClassDescription* const floating = GetMetaClassDescription<float>();
    MetaClassDescription* const overlay = GetMetaClassDescription<K3OverlayData>();
    EXPECT_STREQ(overlay->mpTypeInfoName, "class K3OverlayData");
    EXPECT_STREQ(overlay->mpExt, "overlay");
    // Only the overlay's own name carries the tagged flag; the other three members are expected
    // with no flags at all.
    MetaExpect::ExpectMembers(overlay, {
        {"mName", MemberFlag_Tagged, GetMetaClassDescription<String>()},
        {"mSpriteObjects", 0, GetMetaClassDescription<DCArray<K3OverlayObjectData_Sprite>>()},
        {"mTextObjects", 0, GetMetaClassDescription<DCArray<K3OverlayObjectData_Text>>()},
        {"mParams", 0, GetMetaClassDescription<K3OverlayParams>()},
    });
    MetaClassDescription* const params = GetMetaClassDescription<K3OverlayParams>();
    EXPECT_STREQ(params->mpTypeInfoName, "struct K3OverlayParams");
    MetaExpect::ExpectMembers(params, {
        {"mhBackgroundTexture", 0, GetMetaClassDescription<Handle<K3Texture>>()},
        {"mhChore", 0, GetMetaClassDescription<Handle<Chore>>()},
        {"mMinDisplayTime", 0, floating},
        {"mFadeTime", 0, floating},
    });
    // Type names are compared as text, including the class or struct keyword inside the angle
    // brackets, so changing a type from class to struct would fail these checks.
    EXPECT_STREQ(GetMetaClassDescription<Handle<Chore>>()->mpTypeInfoName, "class Handle<class Chore>");
    MetaClassDescription* const sprite = GetMetaClassDescription<K3OverlaySpriteParams>();
    MetaExpect::ExpectMembers(sprite, {
        {"mhSprite", 0, GetMetaClassDescription<Handle<ParticleSprite>>()},
        {"mInitialPosition", 0, vector2},
        {"mSize", 0, vector2},
        {"mAnimation", 0, symbol},
        {"mAnimationSpeed", 0, floating},
        {"mFlags", MemberFlag_FlagType, GetMetaClassDescription<Flags>()},
    });
    // The flag descriptions form a linked list. The null check must be an ASSERT because the
    // following lines dereference the pointer, and the null mpNext at the end proves that the loop
    // flag, value 1, is the only one described.
    const MetaFlagDescription* const bit = sprite->FindMember("mFlags")->GetFlagDescriptions();
    ASSERT_NE(bit, nullptr);
    EXPECT_STREQ(bit->mpFlagName, "eOverlaySprite_AnimationLoop");
    EXPECT_EQ(1u, bit->mFlagValue);
    EXPECT_EQ(bit->mpNext, nullptr);
    MetaExpect::ExpectMembers(GetMetaClassDescription<K3OverlayTextParams>(), {
        {"mhFont", 0, GetMetaClassDescription<Handle<Font>>()},
        {"mhDlg", 0, GetMetaClassDescription<Handle<Dlg>>()},
        {"mDlgNodeName", 0, symbol},
        {"mText", 0, GetMetaClassDescription<String>()},
        {"mInitialPosition", 0, vector2},
    });
    EXPECT_STREQ(GetMetaClassDescription<Handle<Dlg>>()->mpTypeInfoName, "class Handle<class Dlg>");
    // The sprite description fetched earlier serves as the expected member type here, which ties
    // the record to the very parameters checked above.
    MetaExpect::ExpectMembers(GetMetaClassDescription<K3OverlayObjectData_Sprite>(), {
        {"mName", 0, symbol}, {"mParams", 0, sprite}});
    MetaExpect::ExpectMembers(GetMetaClassDescription<K3OverlayObjectData_Text>(), {
        {"mName", 0, symbol}, {"mParams", 0, GetMetaClassDescription<K3OverlayTextParams>()}});
    EXPECT_STREQ(GetMetaClassDescription<DCArray<K3OverlayObjectData_Text>>()->mpTypeInfoName,
                 "class DCArray<struct K3OverlayObjectData_Text>");
}

// Most members start empty or zero. The exceptions are the fade time of 0.5, the sprite size of
// (1, 1) and the animation speed of 1, and these are the values a careless change to a constructor
// would disturb.
TEST_F(K3OverlayDataTest, Defaults) {
    const K3OverlayData overlay;
    EXPECT_TRUE(overlay.mName.empty());
    EXPECT_EQ(0, overlay.mSpriteObjects.GetSize());
    EXPECT_EQ(0, overlay.mTextObjects.GetSize());
    EXPECT_TRUE(overlay.mParams.mhBackgroundTexture.IsEmpty());
    EXPECT_TRUE(overlay.mParams.mhChore.IsEmpty());
    EXPECT_EQ(0.0f, overlay.mParams.mMinDisplayTime);
    EXPECT_EQ(0.5f, overlay.mParams.mFadeTime);

    const K3OverlaySpriteParams sprite;
    EXPECT_TRUE(sprite.mhSprite.IsEmpty());
    EXPECT_EQ(Vector2(0.0f, 0.0f), sprite.mInitialPosition);
    EXPECT_EQ(Vector2(1.0f, 1.0f), sprite.mSize);
    EXPECT_TRUE(sprite.mAnimation.IsEmpty());
    EXPECT_EQ(1.0f, sprite.mAnimationSpeed);
    EXPECT_EQ(0u, sprite.mFlags.mFlags);

    const K3OverlayTextParams text;
    EXPECT_TRUE(text.mhFont.IsEmpty());
    EXPECT_TRUE(text.mhDlg.IsEmpty());
    EXPECT_TRUE(text.mDlgNodeName.IsEmpty());
    EXPECT_TRUE(text.mText.empty());
    EXPECT_EQ(Vector2(0.0f, 0.0f), text.mInitialPosition);

    // Meta operation 22 names a new overlay.
    K3OverlayData named;
    // The name travels as a pointer to a String in the last argument of the operation, and must
    // arrive in mName unchanged, extension included.
    String name("saving.overlay");
    EXPECT_EQ(eMetaOp_Succeed, PerformMetaOperation(&named, GetMetaClassDescription<K3OverlayData>(), nullptr,
                                                    eMetaOpSetObjectName, MetaOperationNotHandled, &name));
    EXPECT_EQ("saving.overlay", named.mName);
}

// Covers the parameters alone, so a failure here separates them from trouble with the arrays in
// the full overlay. Both times differ from their defaults, 1.5 against 0 and 0.25 against 0.5.
TEST_F(K3OverlayDataTest, ParamsReadBackThroughBothStreams) {
    K3OverlayParams written;
    written.mhBackgroundTexture = Handle<K3Texture>(Symbol("loading_sky.d3dtx"));
    written.mhChore = HandleBase(Handle<Chore>(Symbol("loading_spin.chore")));
    written.mMinDisplayTime = 1.5f;
    written.mFadeTime = 0.25f;
    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        // A fresh object for each stored form keeps values read in one pass from satisfying the
        // checks of the next.
        K3OverlayParams read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(Symbol("loading_sky.d3dtx"), read.mhBackgroundTexture.GetObjectName());
        EXPECT_EQ(Symbol("loading_spin.chore"), read.mhChore.GetObjectName());
        EXPECT_EQ(1.5f, read.mMinDisplayTime);
        EXPECT_EQ(0.25f, read.mFadeTime);
    }
}

// Sends a complete overlay through each stored form. The arrays have different lengths, two
// sprites and one text, so swapping them or losing an element changes a size that is checked.
TEST_F(K3OverlayDataTest, OverlayReadsBackThroughBothStreams) {
    K3OverlayData written;
    written.mName = "loading.overlay";
    written.mSpriteObjects.PushBack(MakeSprite("spinner", "walk.sprite", "walk"));
    written.mSpriteObjects.PushBack(MakeSprite("dots", "dots.sprite", "idle"));
    written.mTextObjects.PushBack(MakeText("caption", "Loading"));
    written.mParams.mFadeTime = 0.75f;
    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        K3OverlayData read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ("loading.overlay", read.mName);
        // The size is asserted before indexing, since a short array would make the element access
        // below invalid.
        ASSERT_EQ(2, read.mSpriteObjects.GetSize());
        // The second sprite is the one inspected: its values are right only if the first element
        // was read to its exact end.
        const K3OverlayObjectData_Sprite& dots = read.mSpriteObjects[1];
        EXPECT_EQ(Symbol("dots"), dots.mName);
        EXPECT_EQ(Symbol("dots.sprite"), dots.mParams.mhSprite.GetObjectName());
        // Floats are compared exactly. Neither 0.9 nor 0.85 has an exact binary value, so a text
        // form must write enough digits to give back the same float.
        EXPECT_EQ(Vector2(0.9f, 0.85f), dots.mParams.mInitialPosition);
        EXPECT_EQ(Vector2(0.5f, 0.25f), dots.mParams.mSize);
        EXPECT_EQ(Symbol("idle"), dots.mParams.mAnimation);
        EXPECT_EQ(10.0f, dots.mParams.mAnimationSpeed);
        EXPECT_EQ(1u, dots.mParams.mFlags.mFlags);
        ASSERT_EQ(1, read.mTextObjects.GetSize());
        const K3OverlayTextParams& caption = read.mTextObjects[0].mParams;
        EXPECT_EQ(Symbol("harbour.font"), caption.mhFont.GetObjectName());
        EXPECT_EQ(Symbol("hints.dlog"), caption.mhDlg.GetObjectName());
        EXPECT_EQ(Symbol("hint_lighthouse"), caption.mDlgNodeName);
        EXPECT_EQ("Loading", caption.mText);
        EXPECT_EQ(Vector2(0.5f, 0.1f), caption.mInitialPosition);
        // The parameters are stored after both arrays, so this value also shows that reading was
        // still in step once the arrays were done.
        EXPECT_EQ(0.75f, read.mParams.mFadeTime);
    }
}

// The plain text form keys members by their names' symbols, in stored order.
TEST_F(K3OverlayDataTest, TextFormWritesTheMembersInOrder) {
    K3OverlayParams written;
    written.mFadeTime = 2.0f;
    const std::string text = WriteJSON(written, MetaStream_JSON::eVariant_Plain);
    ASSERT_FALSE(text.empty()) << console.Text();
    // Builds the text to look for: the symbol's CRC in decimal, in quotes and followed by a colon,
    // so a CRC of 123 would give "123": as the key.
    const auto key = [](const char* name) {
        return TestText::Joined("\"", std::to_string(Symbol(name).GetCRC()), "\":");
    };
    // Each search starts where the previous key was found. A member written too early therefore
    // lies behind the starting point and is not found, which is how the loop proves order as well
    // as presence.
    size_t previous = 0;
    for (const char* member : {"mhBackgroundTexture", "mhChore", "mMinDisplayTime", "mFadeTime"}) {
        const size_t at = text.find(key(member), previous);
        ASSERT_NE(std::string::npos, at) << member << " in " << text;
        previous = at;
    }
    // The value must follow the colon with no space. The search matches only a prefix, so both 2
    // and 2.0 are accepted for the float.
    EXPECT_NE(std::string::npos, text.find(key("mFadeTime") + "2")) << text;
}

// The script's overlays load with their values, and the engine stores them
// again byte for byte; one cut short fails.
TEST_F(K3OverlayDataTest, ScriptWrittenOverlaysLoadAndWriteTheSameBytes) {
    const Bytes loading = OverlayFile("loading.overlay");
    // Stops at once if the fixture is absent, so that a missing file is not mistaken for a reading
    // failure.
    ASSERT_FALSE(loading.empty());
    K3OverlayData overlay;
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(loading, overlay)) << console.Text();
    EXPECT_EQ("loading.overlay", overlay.mName);
    ASSERT_EQ(2, overlay.mSpriteObjects.GetSize());
    const K3OverlaySpriteParams& spinner = overlay.mSpriteObjects[0].mParams;
    EXPECT_EQ(Symbol("spinner"), overlay.mSpriteObjects[0].mName);
    EXPECT_EQ(Symbol("walk_4x4.sprite"), spinner.mhSprite.GetObjectName());
    EXPECT_EQ(Vector2(0.9f, 0.85f), spinner.mInitialPosition);
    EXPECT_EQ(Vector2(0.5f, 0.5f), spinner.mSize);
    EXPECT_EQ(Symbol("walk"), spinner.mAnimation);
    EXPECT_EQ(10.0f, spinner.mAnimationSpeed);
    EXPECT_EQ(uint32_t(K3OverlaySpriteParams::eOverlaySprite_AnimationLoop), spinner.mFlags.mFlags);
    // The second sprite has no loop flag while the first has it, so the flag is shown to be read
    // for each sprite separately.
    EXPECT_EQ(0u, overlay.mSpriteObjects[1].mParams.mFlags.mFlags);
    ASSERT_EQ(2, overlay.mTextObjects.GetSize());
    EXPECT_EQ("Loading", overlay.mTextObjects[0].mParams.mText);
    // The two texts cover both ways to supply a caption: the first has literal text and no dialog,
    // the second names a dialog node and leaves its text empty.
    EXPECT_TRUE(overlay.mTextObjects[0].mParams.mhDlg.IsEmpty());
    const K3OverlayTextParams& hint = overlay.mTextObjects[1].mParams;
    EXPECT_EQ(Symbol("harbour.font"), hint.mhFont.GetObjectName());
    EXPECT_EQ(Symbol("hints.dlog"), hint.mhDlg.GetObjectName());
    // Beyond the name, the handle must still know that it refers to a dialog after being read.
    EXPECT_EQ(GetMetaClassDescription<Dlg>(), hint.mhDlg.GetTypeDescription());
    EXPECT_EQ(Symbol("hint_lighthouse"), hint.mDlgNodeName);
    EXPECT_TRUE(hint.mText.empty());
    EXPECT_EQ(Symbol("loading_sky.d3dtx"), overlay.mParams.mhBackgroundTexture.GetObjectName());
    EXPECT_EQ(Symbol("loading_spin.chore"), overlay.mParams.mhChore.GetObjectName());
    EXPECT_EQ(2.0f, overlay.mParams.mMinDisplayTime);
    EXPECT_EQ(0.75f, overlay.mParams.mFadeTime);
    // The object just read is written again and compared with the file over the part FirstSection
    // returns for each, so a value that loads correctly but is stored differently is still caught.
    EXPECT_EQ(FirstSection(loading), FirstSection(WriteObject(overlay))) << console.Text();

    const Bytes empty = OverlayFile("empty.overlay");
    K3OverlayData defaults;
    // Only the name is set, so everything else comes from the constructors. The script's idea of
    // an empty overlay must agree with them; changing a default such as the 0.5 fade time means
    // regenerating this file too.
    defaults.mName = "empty.overlay";
    EXPECT_EQ(FirstSection(empty), FirstSection(WriteObject(defaults))) << console.Text();

    K3OverlayData cut;
    // Any result other than success will do; the test does not depend on a particular error code.
    EXPECT_NE(eMetaOp_Succeed, ReadObject(OverlayFile("truncated.overlay"), cut));
}

// Handle text without an extension gets the one belonging to the handle's type, so "hints" becomes
// "hints.dlog" for a dialog. Text that already has it is not extended twice, and " (empty)", with
// its leading space, gives an empty handle.
TEST_F(K3OverlayDataTest, HandleTextGetsTheExtension) {
    struct Case {
        MetaClassDescription* type;
        const char* text;
        const char* name;   // null: the empty handle
    };
    const Case cases[] = {
        {GetMetaClassDescription<Handle<K3OverlayData>>(), "loading", "loading.overlay"},
        {GetMetaClassDescription<Handle<K3OverlayData>>(), "saving.overlay", "saving.overlay"},
        {GetMetaClassDescription<Handle<K3OverlayData>>(), " (empty)", nullptr},
        {GetMetaClassDescription<Handle<Font>>(), "harbour", "harbour.font"},
        {GetMetaClassDescription<Handle<Dlg>>(), "hints", "hints.dlog"},
        {GetMetaClassDescription<Handle<Dlg>>(), " (empty)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type->mpTypeInfoName << " from \"" << c.text << "\"");
        // The object is a plain HandleBase and the description passed with it is that of the typed
        // handle, so the type, and with it the extension, comes from the description alone.
        HandleBase handle;
        String text(c.text);
        EXPECT_EQ(eMetaOp_Succeed, PerformMetaOperation(&handle, c.type, nullptr, eMetaOpFromString,
                                                        MetaOperation_FromStringDefault, &text));
        if (c.name)
            EXPECT_EQ(Symbol(c.name), handle.GetObjectName());
        else
            EXPECT_TRUE(handle.IsEmpty());
    }
}

// Every resource a copy names is shared: one more reference on each record.
TEST_F(K3OverlayDataTest, CopiesShareTheirResources) {
    K3OverlayData overlay;
    overlay.mSpriteObjects.PushBack(MakeSprite("spinner", "walk.sprite", "walk"));
    overlay.mTextObjects.PushBack(MakeText("caption", "Loading"));
    overlay.mParams.mhBackgroundTexture = Handle<K3Texture>(Symbol("loading_sky.d3dtx"));
    overlay.mParams.mhChore = HandleBase(Handle<Chore>(Symbol("loading_spin.chore")));
    // These point into the overlay's own arrays, so nothing may be pushed to the arrays while the
    // pointers are in use.
    const HandleBase* const handles[] = {
        &overlay.mParams.mhBackgroundTexture, &overlay.mParams.mhChore, &overlay.mSpriteObjects[0].mParams.mhSprite,
        &overlay.mTextObjects[0].mParams.mhFont, &overlay.mTextObjects[0].mParams.mhDlg};
    std::vector<int32_t> before;
    for (const HandleBase* handle : handles) {
        ASSERT_NE(handle->GetHandleObjectInfo(), nullptr);
        // Counts are recorded and later compared as differences, because other holders may already
        // have references to a record.
        before.push_back(handle->GetHandleObjectInfo()->GetRefCount());
    }
    {
        // The inner scope sets the copy's lifetime. A record with 2 references must show 3 while
        // the copy exists and 2 again after the closing brace, which checks both taking and
        // releasing.
        const K3OverlayData copy(overlay);
        EXPECT_EQ(overlay.mParams.mhChore.GetHandleObjectInfo(), copy.mParams.mhChore.GetHandleObjectInfo());
        EXPECT_EQ("Loading", copy.mTextObjects[0].mParams.mText);
        for (size_t i = 0; i < std::size(handles); ++i)
            EXPECT_EQ(before[i] + 1, handles[i]->GetHandleObjectInfo()->GetRefCount()) << i;
    }
    for (size_t i = 0; i < std::size(handles); ++i)
        EXPECT_EQ(before[i], handles[i]->GetHandleObjectInfo()->GetRefCount()) << i;
}

// The fuzzer's seeds, written from the stored layout, all load with their
// objects, handles and times; they and the saved inputs replay through the
// fuzzer's own code.
TEST_F(K3OverlayDataTest, SeedsAndSavedFuzzInputsReadConsistently) {
    // Turns a null name into the empty symbol, which is what an empty handle is expected to
    // report, so seeds with and without a background or chore share the same checks.
    const auto named = [](const char* name) { return name ? Symbol(name) : Symbol(); };
    for (const OverlayFuzz::StoredOverlay& expected : OverlayFuzz::StoredOverlays()) {
        SCOPED_TRACE(expected.mpName);
        const Bytes seed = OverlayFuzz::WriteStoredOverlay(expected);
        K3OverlayData overlay;
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(seed, overlay)) << console.Text();
        EXPECT_EQ(String(expected.mpName), overlay.mName);
        EXPECT_EQ(named(expected.mpBackground), overlay.mParams.mhBackgroundTexture.GetObjectName());
        EXPECT_EQ(named(expected.mpChore), overlay.mParams.mhChore.GetObjectName());
        EXPECT_EQ(expected.mMinDisplayTime, overlay.mParams.mMinDisplayTime);
        // The fade time is the same for every seed, while the display time is taken from the
        // seed's own entry.
        EXPECT_EQ(0.75f, overlay.mParams.mFadeTime);
        // A null sheet means the seed has no sprite object at all, so the expected size is 0 and
        // the block below is skipped; the font decides in the same way about the text object.
        ASSERT_EQ(expected.mpSheet ? 1 : 0, overlay.mSpriteObjects.GetSize());
        if (expected.mpSheet) {
            const K3OverlaySpriteParams& sprite = overlay.mSpriteObjects[0].mParams;
            EXPECT_EQ(Symbol(expected.mpSheet), sprite.mhSprite.GetObjectName());
            EXPECT_EQ(Symbol("spin"), sprite.mAnimation);
            EXPECT_EQ(0.85f, sprite.mInitialPosition.y);
            EXPECT_EQ(1, sprite.mFlags.mFlags);
        }
        ASSERT_EQ(expected.mpFont ? 1 : 0, overlay.mTextObjects.GetSize());
        if (expected.mpFont) {
            const K3OverlayTextParams& text = overlay.mTextObjects[0].mParams;
            EXPECT_EQ(Symbol(expected.mpFont), text.mhFont.GetObjectName());
            EXPECT_EQ(Symbol("hints.dlog"), text.mhDlg.GetObjectName());
            EXPECT_EQ(Symbol("hint_lighthouse"), text.mDlgNodeName);
            EXPECT_EQ(0.1f, text.mInitialPosition.y);
        }
        // The same bytes then go through the fuzzer's entry code, so a seed must satisfy its
        // checks as well as the ones above.
        EXPECT_TRUE(OverlayFuzz::ReadOverlayInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "overlay");
    // Without this, an empty or misplaced input folder would let the loop below pass without
    // running once.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(OverlayFuzz::ReadOverlayInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
