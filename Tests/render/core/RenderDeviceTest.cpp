/*
 * Checks that a render target stack entry starts out empty, is copied whole, and behaves through
 * its meta class description as it does through plain C++. One helper builds an entry whose fields
 * differ from the defaults, and two others compare an entry with the defaults or with another
 * entry, so a field that a copy or constructor misses shows up as a mismatch. No device is
 * created, and the texture pointers are just addresses of the tests' local integers.
 */
#include "GameEngine/render/core/RenderDevice.h"

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "../RenderViewTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Entry = RenderDevice::RenderTargetStackEntry;

// Textures are only pointed at here.
K3Texture* FakeTexture(int& storage) { return reinterpret_cast<K3Texture*>(&storage); }

// Nearly everything starts at zero or null; the exceptions are the depth clear value and the far
// end of the viewport's depth range, both 1.0.
void ExpectNewStackEntry(const Entry& entry) {
    for (const RenderTextureView::ColorSlot& slot : entry.mView.mColor) {
        EXPECT_EQ(slot.mpTexture, nullptr);
        EXPECT_EQ(slot.mMipLevel, 0);
    }
    EXPECT_EQ(entry.mView.mpDepth, nullptr);
    EXPECT_EQ(entry.mView.mWidth, 0);
    EXPECT_EQ(entry.mView.mHeight, 0);
    for (float c : entry.mClearValues.mColor)
        EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(entry.mClearValues.mStencil, 0u);
    EXPECT_EQ(entry.mClearValues.mDepth, 1.0f);
    EXPECT_EQ(entry.mViewport, (RenderViewport{0, 0, 0, 0, 0.0f, 1.0f}));
    EXPECT_FALSE(entry.mbBackBuffer);
}

// Fills slots 0 and 3 and leaves 1 and 2 empty, so a copy that stops early or shifts slots is
// noticed. The entry keeps the addresses of a and b.
Entry MakeBoundEntry(int& a, int& b) {
    Entry entry;
    entry.mView.mColor[0] = {FakeTexture(a), 2};
    entry.mView.mColor[3] = {FakeTexture(b), 1};
    entry.mView.mpDepth = FakeTexture(b);
    entry.mView.mWidth = 64;
    entry.mView.mHeight = 32;
    entry.mClearValues.mColor[2] = 0.5f;
    entry.mClearValues.mStencil = 7;
    entry.mClearValues.mDepth = 0.25f;
    entry.mViewport = RenderViewport{64, 32, 4, 2, 0.25f, 0.75f};
    entry.mbBackBuffer = true;
    return entry;
}

void ExpectSame(const Entry& a, const Entry& b) {
    ExpectSameView(a.mView, b.mView);
    // A byte comparison, so padding added to RenderClearValues would be compared too.
    EXPECT_EQ(std::memcmp(&a.mClearValues, &b.mClearValues, sizeof(RenderClearValues)), 0);
    EXPECT_EQ(a.mViewport, b.mViewport);
    EXPECT_EQ(a.mbBackBuffer, b.mbBackBuffer);
}

TEST(RenderTargetStackEntry, DescriptionHasNoMembersAndNoOperations) {
    MetaClassDescription* description = GetMetaClassDescription<Entry>();
    String name;
    description->GetTypeName(name);
    EXPECT_EQ(std::string(name.c_str()), "RenderDevice::RenderTargetStackEntry");
    EXPECT_EQ(description->mClassSize, sizeof(Entry));
    EXPECT_EQ(description->mpFirstMember, nullptr);
    EXPECT_EQ(description->mMetaOperationsList, nullptr);
}

TEST(RenderTargetStackEntry, ObjectOperations) {
    const MetaClassDescription* description = GetMetaClassDescription<Entry>();
    int a = 0, b = 0;

    auto* made = static_cast<Entry*>(description->New());
    ASSERT_NE(made, nullptr);
    ExpectNewStackEntry(*made);
    description->Delete(made);
    description->Delete(nullptr);

    alignas(Entry) unsigned char storage[sizeof(Entry)];
    // Fills the storage with a non-zero pattern, so a field the constructor skipped could not pass
    // as zero by luck.
    std::memset(storage, 0xAB, sizeof(storage));
    ExpectNewStackEntry(*static_cast<Entry*>(description->Construct(storage)));
    EXPECT_EQ(description->Construct(nullptr), nullptr);

    const Entry source = MakeBoundEntry(a, b);
    auto* copy = reinterpret_cast<Entry*>(storage);
    // The storage still holds the entry made by Construct; its lifetime is ended by hand before
    // CopyConstruct builds another in the same bytes.
    copy->~Entry();
    description->CopyConstruct(storage, &source);
    ExpectSame(*copy, source);

    // Destroy forgets the textures and keeps the rest.
    description->Destroy(storage);
    // The entry's lifetime is over after Destroy, so its view is read from a byte copy instead of
    // through the old pointer. The expected mip level 2 and width 64 come from MakeBoundEntry.
    RenderTextureView left;
    std::memcpy(&left, storage + offsetof(Entry, mView), sizeof(left));
    for (const RenderTextureView::ColorSlot& slot : left.mColor)
        EXPECT_EQ(slot.mpTexture, nullptr);
    EXPECT_EQ(left.mpDepth, nullptr);
    EXPECT_EQ(left.mColor[0].mMipLevel, 2);
    EXPECT_EQ(left.mWidth, 64);
}

TEST(RenderTargetStackEntry, CopyAndAssignmentTakeEveryField) {
    int a = 0, b = 0;
    const Entry source = MakeBoundEntry(a, b);
    const Entry copied(source);
    ExpectSame(copied, source);
    // Starts from the defaults, so a field that assignment left out would keep its default and
    // differ from the source.
    Entry assigned;
    assigned = source;
    ExpectSame(assigned, source);
    const RenderTextureView view(source.mView);
    ExpectSameView(view, source.mView);
}

} // namespace
