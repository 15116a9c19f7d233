// The sprite-sheet resource: its description and defaults, animations found
// by name, the cell an animation shows at a time and that cell's texture
// rectangle, the blend mode's names, sheets written by sheets/make_sheets.py
// from the stored layout, the sheets no user can draw, and the fuzzer's
// saved inputs.

#include "../../fuzz/SavedFuzzInputs.h"
#include "../../fuzz/SpriteFuzzInputs.h"
#include "../../metastream/MetaStreamFixture.h"
#include "../../support/HandleRegistryFixture.h"
#include "../../support/MetaExpect.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/resources/ParticleSprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

using namespace MetaStreamTest;

// A file that cannot be opened gives empty Bytes and no error, because the iterator over a failed
// stream already equals the end iterator. Tests that expect a good read therefore assert that the
// bytes are not empty first, so a missing fixture is reported as such and not as a failed read.
Bytes Sheet(const char* name) {
    // Binary mode keeps every byte as stored; text mode on Windows would turn line-end pairs into
    // single characters and shift everything behind them.
    std::ifstream file(std::filesystem::path(ENGINE_SHEET_FIXTURES) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Takes any numbers unchecked, so tests can also build animations that no sheet could draw, such
// as a start of -1 or -2 frames.
ParticleSprite::Animation MakeAnimation(const char* name, int32_t start, int32_t frames) {
    ParticleSprite::Animation animation;
    animation.mName = Symbol(name);
    animation.mStartFrame = start;
    animation.mFrameCount = frames;
    return animation;
}

// Handles are stored by their resources' names.
class ParticleSpriteTest : public MetaStreamFixture {
protected:
    // The registry starts once the base fixture is up and stops before the base is taken down, so
    // it runs entirely within the base's lifetime. Keep the two orders mirrored.
    void SetUp() override {
        MetaStreamFixture::SetUp();
        StartHandleRegistry();
    }
    void TearDown() override {
        StopHandleRegistry();
        MetaStreamFixture::TearDown();
    }
};

// The expected type names include the class or struct keyword, so ParticleSprite must be described
// as a class and its Animation as a struct.
TEST_F(ParticleSpriteTest, DescriptionAndDefaults) {
    MetaClassDescription* const sprite = GetMetaClassDescription<ParticleSprite>();
    EXPECT_STREQ(sprite->mpTypeInfoName, "class ParticleSprite");
    EXPECT_STREQ(sprite->mpExt, "sprite");
    MetaClassDescription* const int32 = GetMetaClassDescription<int32_t>();
    // Only mName carries the tagged flag. The texture is an array of one handle, which is why the
    // other tests reach it as mhTexture[0].
    MetaExpect::ExpectMembers(sprite, {
        {"mName", MemberFlag_Tagged, GetMetaClassDescription<String>()},
        {"mhTexture", 0, GetMetaClassDescription<SArray<Handle<K3Texture>, 1>>()},
        {"mTextureX", 0, int32},
        {"mTextureY", 0, int32},
        {"mSpriteSize", 0, GetMetaClassDescription<Vector2>()},
        {"mBlendMode", 0, GetMetaClassDescription<BlendMode>()},
        {"mAnimations", 0, GetMetaClassDescription<DCArray<ParticleSprite::Animation>>()},
    });
    MetaExpect::ExpectMembers(GetMetaClassDescription<ParticleSprite::Animation>(), {
        {"mName", 0, GetMetaClassDescription<Symbol>()},
        {"mStartFrame", 0, int32},
        {"mFrameCount", 0, int32},
    });
    EXPECT_STREQ(GetMetaClassDescription<Handle<ParticleSprite>>()->mpTypeInfoName,
                 "class Handle<class ParticleSprite>");
    EXPECT_STREQ(GetMetaClassDescription<DCArray<ParticleSprite::Animation>>()->mpTypeInfoName,
                 "class DCArray<struct ParticleSprite::Animation>");

    // A default sheet is a grid of one cell covering its whole texture, but it has no animation,
    // so FindDrawableAnimation still refuses it.
    const ParticleSprite sheet;
    EXPECT_TRUE(sheet.mhTexture[0].IsEmpty());
    EXPECT_EQ(1, sheet.mTextureX);
    EXPECT_EQ(1, sheet.mTextureY);
    EXPECT_EQ(Vector2(1.0f, 1.0f), sheet.mSpriteSize);
    EXPECT_EQ(eBlendMode_Alpha, sheet.mBlendMode.mVal);
    EXPECT_EQ(0, sheet.mAnimations.GetSize());

    // Meta operation 22 names a new sheet.
    ParticleSprite named;
    String name("smoke.sprite");
    EXPECT_EQ(eMetaOp_Succeed, PerformMetaOperation(&named, sprite, nullptr, eMetaOpSetObjectName,
                                                    MetaOperationNotHandled, &name));
    EXPECT_EQ("smoke.sprite", named.mName);
}

// The result is an index into mAnimations, with -1 for no match, an empty sheet included.
TEST_F(ParticleSpriteTest, FindsTheFirstAnimationOfAName) {
    ParticleSprite sheet;
    EXPECT_EQ(-1, sheet.FindAnimation(Symbol("walk")));
    sheet.mAnimations.PushBack(MakeAnimation("walk", 8, 4));
    sheet.mAnimations.PushBack(MakeAnimation("idle", 0, 1));
    sheet.mAnimations.PushBack(MakeAnimation("walk", 12, 2));
    // "walk" sits at indices 0 and 2, and the earlier one wins. "WALK" finds it as well, because
    // symbols are matched without regard to case.
    const std::pair<const char*, int32_t> cases[] = {{"walk", 0}, {"idle", 1}, {"WALK", 0}, {"run", -1}};
    for (const auto& [name, index] : cases)
        EXPECT_EQ(index, sheet.FindAnimation(Symbol(name))) << name;
}

// GetCellAt turns the product of speed and time into a whole frame by dropping the fraction,
// brings it into the animation's range and adds the start frame. At speed 10 and time 0.95 the
// product 9.5 gives frame 9: looped, 9 % 4 = 1 and the cell is 8 + 1 = 9; not looped, it stops at
// the last frame, 3, and the cell is 11.
TEST_F(ParticleSpriteTest, CellAtATime) {
    const ParticleSprite::Animation walk = MakeAnimation("walk", 8, 4);
    struct Case {
        float speed;
        float time;
        bool loop;
        int32_t cell;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last rows hold the limits: a negative or NaN product counts as frame 0, and a huge one
    // as 2147483647, whose remainder by 4 is 3, so both 1e30 rows end at cell 11. The limiting has
    // to come before the conversion to an integer, since converting a float that does not fit is
    // undefined behaviour in C++.
    const Case cases[] = {
        {10.0f, 0.95f, true, 9},     // frame 9 wraps to 1
        {10.0f, 0.95f, false, 11},   // frame 9 holds the last
        {10.0f, 5.0f, false, 11},
        {10.0f, 0.0f, true, 8},
        {10.0f, 0.35f, true, 11},
        {10.0f, 0.4f, true, 8},
        {1.0f, 2.99f, false, 10},
        // Speeds no sheet should hold start the animation and stay defined.
        {-10.0f, 1.0f, true, 8},
        {nan, 1.0f, true, 8},
        {1e30f, 1.0f, false, 11},
        {1e30f, 1.0f, true, 8 + 2147483647 % 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " x " << c.time << (c.loop ? " looped" : ""));
        // The call sees only the product, never speed and time apart, and needs no sheet because
        // the animation holds the start and the count.
        EXPECT_EQ(c.cell, ParticleSprite::GetCellAt(walk, c.speed * c.time, c.loop));
    }
}

// What users may draw: a sheet with cells whose animation has frames, all
// of them inside the grid.
TEST_F(ParticleSpriteTest, DrawableSheets) {
    struct Case {
        const char* why;
        int32_t across;
        int32_t down;
        int32_t start;
        int32_t frames;
        bool drawable;
    };
    // The animation fits when start plus frames is at most columns times rows: in the 4 x 2 grid 6
    // + 2 = 8 passes and 6 + 3 = 9 does not. In the last row the sum 2147483647 + 2 exceeds 32
    // bits, so a plain int32_t addition would overflow and could slip past the check as a negative
    // number.
    const Case cases[] = {
        {"the whole grid", 4, 2, 0, 8, true},
        {"the last two cells", 4, 2, 6, 2, true},
        {"one cell past the grid", 4, 2, 6, 3, false},
        {"no frames", 4, 2, 0, 0, false},
        {"negative frames", 4, 2, 4, -2, false},
        {"before the first cell", 4, 2, -1, 2, false},
        {"no columns", 0, 2, 0, 1, false},
        {"negative rows", 4, -2, 0, 1, false},
        {"the widest grid", ParticleSprite::kMaxGridCells, 1, 0, 3, true},
        {"wider than a texture", ParticleSprite::kMaxGridCells + 1, 1, 0, 3, false},
        {"cells past any cell number", 4, 2, 2147483647, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ParticleSprite sheet;
        sheet.mTextureX = c.across;
        sheet.mTextureY = c.down;
        sheet.mAnimations.PushBack(MakeAnimation("walk", c.start, c.frames));
        EXPECT_EQ(c.drawable, sheet.FindDrawableAnimation(Symbol("walk")) != nullptr);
    }
    // A name that is not found falls back to the first animation, so a sheet without animations
    // must give null here and not the address of a missing element.
    EXPECT_EQ(nullptr, ParticleSprite().FindDrawableAnimation(Symbol())) << "no animations";
}

TEST_F(ParticleSpriteTest, CellTextureRectangles) {
    struct Case {
        int32_t across;
        int32_t down;
        int32_t cell;
        TRect<float> rect;   // left, right, top, bottom
    };
    // Cells are numbered left to right, then down. Cell 9 of a 4 x 4 grid is in column 9 % 4 = 1
    // and row 9 / 4 = 2, so it spans 0.25 to 0.5 across and 0.5 to 0.75 down. In the 4 x 2 grid
    // each row is half the texture high, so cell 5, in row 1, reaches from 0.5 to 1.
    const Case cases[] = {
        {4, 4, 9, {0.25f, 0.5f, 0.5f, 0.75f}},
        {4, 2, 5, {0.25f, 0.5f, 0.5f, 1.0f}},
        {4, 2, 0, {0.0f, 0.25f, 0.0f, 0.5f}},
        {1, 1, 0, {0.0f, 1.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.across << " x " << c.down << " cell " << c.cell);
        ParticleSprite sheet;
        sheet.mTextureX = c.across;
        sheet.mTextureY = c.down;
        const TRect<float> rect = sheet.GetCellRect(c.cell);
        EXPECT_FLOAT_EQ(c.rect.left, rect.left);
        EXPECT_FLOAT_EQ(c.rect.right, rect.right);
        EXPECT_FLOAT_EQ(c.rect.top, rect.top);
        EXPECT_FLOAT_EQ(c.rect.bottom, rect.bottom);
    }
}

TEST_F(ParticleSpriteTest, BlendModeNames) {
    MetaClassDescription* const type = GetMetaClassDescription<BlendMode>();
    const std::pair<const char*, int32_t> cases[] = {
        {"Alpha Subtract", 9}, {"Default", -1}, {"Normal", 0}, {"Multiply Inverse Alpha Test", 14}};
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        // 77 is the result of no row, so a conversion that reports success but leaves the mode
        // untouched is caught.
        BlendMode mode(77);
        String text(name);
        EXPECT_EQ(eMetaOp_Succeed, PerformMetaOperation(&mode, type, nullptr, eMetaOpFromString,
                                                        MetaOperation_FromStringDefault, &text));
        EXPECT_EQ(value, mode.mVal);
        String back;
        EXPECT_EQ(eMetaOp_Succeed, PerformMetaOperation(&mode, type, nullptr, eMetaOpToString,
                                                        MetaOperationNotHandled, &back));
        EXPECT_EQ(name, back);
    }
    // 15 has no name, and the conversion has to report that instead of succeeding with some text.
    BlendMode unnamed(15);
    String text;
    EXPECT_NE(eMetaOp_Succeed, PerformMetaOperation(&unnamed, type, nullptr, eMetaOpToString,
                                                    MetaOperationNotHandled, &text));
}

TEST_F(ParticleSpriteTest, HandleTextGetsTheExtension) {
    MetaClassDescription* const type = GetMetaClassDescription<Handle<ParticleSprite>>();
    // The extension is added only when it is missing, never twice. The text " (empty)", with its
    // leading space, stands for no resource and must not become a name with an extension; nullptr
    // marks that row.
    const std::pair<const char*, const char*> cases[] = {
        {"smoke", "smoke.sprite"}, {"smoke.sprite", "smoke.sprite"}, {" (empty)", nullptr}};
    for (const auto& [text, name] : cases) {
        SCOPED_TRACE(text);
        Handle<ParticleSprite> handle;
        String value(text);
        EXPECT_EQ(eMetaOp_Succeed, PerformMetaOperation(&handle, type, nullptr, eMetaOpFromString,
                                                        MetaOperation_FromStringDefault, &value));
        if (name)
            EXPECT_EQ(Symbol(name), handle.GetObjectName());
        else
            EXPECT_TRUE(handle.IsEmpty());
    }
}

// A copy holds the texture too: one more reference on its record.
TEST_F(ParticleSpriteTest, CopiesShareTheTexture) {
    ParticleSprite sheet;
    sheet.mhTexture[0] = Handle<K3Texture>(Symbol("smoke.d3dtx"));
    sheet.mAnimations.PushBack(MakeAnimation("puff", 0, 4));
    HandleObjectInfo* const texture = sheet.mhTexture[0].GetHandleObjectInfo();
    ASSERT_NE(texture, nullptr);
    // The count is compared with this starting value and not with a fixed number, so it does not
    // matter how many references the sheet and others already hold.
    const int32_t before = texture->GetRefCount();
    {
        // The copy lives only in this inner block, so its destructor has run by the time the count
        // is checked again below and must have given back its one reference.
        const ParticleSprite copy(sheet);
        EXPECT_EQ(texture, copy.mhTexture[0].GetHandleObjectInfo());
        EXPECT_EQ(before + 1, texture->GetRefCount());
        ASSERT_EQ(1, copy.mAnimations.GetSize());
        EXPECT_EQ(4, copy.mAnimations[0].mFrameCount);
    }
    EXPECT_EQ(before, texture->GetRefCount());
}

TEST_F(ParticleSpriteTest, ReadsBackThroughBothStreams) {
    // Neighbouring values differ on purpose: 4 columns against 2 rows, 0.25 against 0.5, and two
    // animations with unlike starts and counts. Fields read in the wrong order would therefore
    // show.
    ParticleSprite written;
    written.mName = "smoke.sprite";
    written.mhTexture[0] = Handle<K3Texture>(Symbol("smoke.d3dtx"));
    written.mTextureX = 4;
    written.mTextureY = 2;
    written.mSpriteSize = Vector2(0.25f, 0.5f);
    written.mBlendMode = BlendMode(eBlendMode_AlphaSubtract);
    written.mAnimations.PushBack(MakeAnimation("puff", 0, 4));
    written.mAnimations.PushBack(MakeAnimation("fade", 4, 3));
    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        // A fresh object for each form, so values left by the form before cannot pass for ones
        // that were read.
        ParticleSprite read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ("smoke.sprite", read.mName);
        EXPECT_EQ(Symbol("smoke.d3dtx"), read.mhTexture[0].GetObjectName());
        EXPECT_EQ(4, read.mTextureX);
        EXPECT_EQ(2, read.mTextureY);
        EXPECT_EQ(Vector2(0.25f, 0.5f), read.mSpriteSize);
        EXPECT_EQ(eBlendMode_AlphaSubtract, read.mBlendMode.mVal);
        ASSERT_EQ(2, read.mAnimations.GetSize());
        EXPECT_EQ(Symbol("fade"), read.mAnimations[1].mName);
        EXPECT_EQ(4, read.mAnimations[1].mStartFrame);
        EXPECT_EQ(3, read.mAnimations[1].mFrameCount);
    }
}

// The script's sheet loads with its values, and the engine stores it again
// byte for byte.
TEST_F(ParticleSpriteTest, ScriptWrittenSheetLoadsAndWritesTheSameBytes) {
    const Bytes file = Sheet("walk_4x4.sprite");
    ASSERT_FALSE(file.empty());
    ParticleSprite sheet;
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(file, sheet)) << console.Text();
    EXPECT_EQ("walk_4x4.sprite", sheet.mName);
    EXPECT_EQ(Symbol("walk_sheet.d3dtx"), sheet.mhTexture[0].GetObjectName());
    EXPECT_EQ(4, sheet.mTextureX);
    EXPECT_EQ(4, sheet.mTextureY);
    EXPECT_EQ(Vector2(0.2f, 0.1f), sheet.mSpriteSize);
    EXPECT_EQ(eBlendMode_AlphaSubtract, sheet.mBlendMode.mVal);
    ASSERT_EQ(3, sheet.mAnimations.GetSize());
    EXPECT_EQ(1, sheet.FindAnimation(Symbol("idle")));

    const ParticleSprite::Animation* const walk = sheet.FindDrawableAnimation(Symbol("walk"));
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(8, walk->mStartFrame);
    // The product 9.5 is frame 9, which wraps to 1 in a walk of 4 frames, giving cell 8 + 1 = 9.
    EXPECT_EQ(9, ParticleSprite::GetCellAt(*walk, 10.0f * 0.95f, true));
    // A name the sheet lacks plays the first animation.
    EXPECT_EQ(walk, sheet.FindDrawableAnimation(Symbol("run")));

    // The first section is taken from both sides, so the comparison covers that section alone.
    EXPECT_EQ(FirstSection(file), FirstSection(WriteObject(sheet))) << console.Text();
}

// Sheets no user can draw load, and FindDrawableAnimation refuses them; a
// count the file cannot hold fails the read.
TEST_F(ParticleSpriteTest, UndrawableSheetsAreRefusedToTheirUsers) {
    // Reading does not judge the grid or the frame ranges; these files all load with success. The
    // check happens at lookup, so code that draws has to go through FindDrawableAnimation and
    // handle null, and not index mAnimations on its own.
    const char* const undrawable[] = {"no_animations.sprite", "zero_frames.sprite",  "zero_columns.sprite",
                                      "zero_rows.sprite",     "negative_start.sprite", "past_the_grid.sprite",
                                      "huge_grid.sprite",     "last_cell_overflows.sprite"};
    for (const char* name : undrawable) {
        SCOPED_TRACE(name);
        const Bytes file = Sheet(name);
        ASSERT_FALSE(file.empty());
        ParticleSprite sheet;
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(file, sheet)) << console.Text();
        EXPECT_EQ(name, sheet.mName);
        EXPECT_EQ(nullptr, sheet.FindDrawableAnimation(Symbol("walk")));
        // An empty name asks for the fallback to the first animation, which has to pass the same
        // checks as one found by name.
        EXPECT_EQ(nullptr, sheet.FindDrawableAnimation(Symbol()));
    }
    ParticleSprite lying;
    EXPECT_NE(eMetaOp_Succeed, ReadObject(Sheet("bad_animation_count.sprite"), lying));
    // The stored count must not size the array ahead of the data: after the failed read at most
    // one element may be left.
    EXPECT_LE(lying.mAnimations.GetSize(), 1);
}

// The fuzzer's seeds, written from the stored layout, all load with their
// grid, blend mode, texture and animations; they and the saved inputs
// replay through the fuzzer's own code.
TEST_F(ParticleSpriteTest, SeedsAndSavedFuzzInputsReadConsistently) {
    for (const SpriteFuzz::StoredSheet& expected : SpriteFuzz::StoredSheets()) {
        SCOPED_TRACE(expected.mpName);
        const Bytes seed = SpriteFuzz::WriteStoredSheet(expected);
        ParticleSprite sheet;
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(seed, sheet)) << console.Text();
        EXPECT_EQ(String(expected.mpName), sheet.mName);
        EXPECT_EQ(expected.mAcross, sheet.mTextureX);
        EXPECT_EQ(expected.mDown, sheet.mTextureY);
        EXPECT_EQ(0.5f, sheet.mSpriteSize.y);
        EXPECT_EQ(expected.mBlendMode, sheet.mBlendMode.mVal);
        // A seed without a texture has a null name here, which is compared as the empty symbol and
        // never handed to the Symbol constructor.
        EXPECT_EQ(expected.mpTexture ? Symbol(expected.mpTexture) : Symbol(), sheet.mhTexture[0].GetObjectName());
        // This must stop the test on a mismatch, because the loop below runs to the sheet's count
        // while indexing the expected vector, and would read past its end if the sheet held more.
        ASSERT_EQ(int32_t(expected.mAnimations.size()), sheet.mAnimations.GetSize());
        for (int32_t a = 0; a < sheet.mAnimations.GetSize(); ++a) {
            EXPECT_EQ(Symbol(expected.mAnimations[size_t(a)].mpName), sheet.mAnimations[a].mName);
            EXPECT_EQ(expected.mAnimations[size_t(a)].mStart, sheet.mAnimations[a].mStartFrame);
            EXPECT_EQ(expected.mAnimations[size_t(a)].mFrames, sheet.mAnimations[a].mFrameCount);
        }
        EXPECT_TRUE(SpriteFuzz::ReadSpriteInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "sprite");
    // With no saved inputs the loop below would pass without checking anything, so a wrong or
    // empty directory has to fail here.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(SpriteFuzz::ReadSpriteInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
