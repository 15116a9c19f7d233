#pragma once

// What the overlay fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are an "overlay" file, read into an
// overlay. A read either fails, or gives an overlay that writes and reads
// back to the same bytes.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/render/objects/K3OverlayData.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OverlayFuzz {

using MetaStreamTest::Bytes;

// The chore and dialog handle descriptions, as the chores and the dialogs
// give them at start-up; installed while it lives.
class HandleTypes final : public ChoreHandleTypeService, public DialogHandleTypeService {
public:
    MetaClassDescription* GetChoreHandleType() override { return GetMetaClassDescription<Handle<Chore>>(); }
    MetaClassDescription* GetDialogHandleType() override { return GetMetaClassDescription<Handle<Dlg>>(); }

private:
    ScopedService<ChoreHandleTypeService> mChores{*this};
    ScopedService<DialogHandleTypeService> mDialogs{*this};
};

// False when a read breaks the rule above.
inline bool ReadOverlayInput(const uint8_t* data, size_t size) {
    K3OverlayData overlay;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), overlay) != eMetaOp_Succeed)
        return true;
    const Bytes written = MetaStreamTest::WriteObject(overlay);
    K3OverlayData again;
    if (written.empty() || MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed)
        return false;
    return MetaStreamTest::WriteObject(again) == written;
}

// Overlays as the engine stores them: the default one, and one with a
// background, a chore, a looping sprite and a text from a dialog node.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    K3OverlayData empty;
    seeds.push_back(MetaStreamTest::WriteObject(empty));
    K3OverlayData loading;
    loading.mName = "loading.overlay";
    K3OverlayObjectData_Sprite& sprite = *loading.mSpriteObjects.AddElement();
    sprite.mName = Symbol("spinner");
    sprite.mParams.mhSprite = Handle<ParticleSprite>(Symbol("spinner.sprite"));
    sprite.mParams.mAnimation = Symbol("spin");
    sprite.mParams.mFlags.mFlags = K3OverlaySpriteParams::eOverlaySprite_AnimationLoop;
    K3OverlayObjectData_Text& text = *loading.mTextObjects.AddElement();
    text.mName = Symbol("hint");
    text.mParams.mhFont = Handle<Font>(Symbol("harbour.font"));
    text.mParams.mhDlg = HandleBase(Handle<Dlg>(Symbol("hints.dlog")));
    text.mParams.mDlgNodeName = Symbol("hint_lighthouse");
    loading.mParams.mhBackgroundTexture = Handle<K3Texture>(Symbol("loading_sky.d3dtx"));
    loading.mParams.mhChore = HandleBase(Handle<Chore>(Symbol("loading_spin.chore")));
    loading.mParams.mMinDisplayTime = 2.0f;
    seeds.push_back(MetaStreamTest::WriteObject(loading));
    return seeds;
}

} // namespace OverlayFuzz
