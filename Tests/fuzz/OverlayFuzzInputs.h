#pragma once

// What the overlay fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are an "overlay" file, read into an
// overlay. A read either fails, or gives an overlay that writes and reads
// back to the same bytes.

#include "../metastream/MetaStreamTestSupport.h"
#include "../support/StoredSymbol.h"

#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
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
    MetaClassDescription* GetAnimOrChoreType() override { return GetMetaClassDescription<AnimOrChore>(); }
    MetaClassDescription* GetDialogHandleType() override { return GetMetaClassDescription<Handle<Dlg>>(); }
    MetaClassDescription* GetDialogResourceHandleType() override {
        return GetMetaClassDescription<Handle<DialogResource>>();
    }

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

// An "overlay" file written from the stored layout, without the engine:
// the name in a block; the sprite objects and the text objects, each array
// in a block, each object a Symbol and its parameters in a block; then the
// overlay's parameters in a block. Handles are their name's Symbol in a
// block of their own.
struct StoredOverlay {
    const char* mpName = "seed.overlay";
    const char* mpSheet = nullptr;      // one looping sprite object when set
    const char* mpFont = nullptr;       // one text object from a dialog node when set
    const char* mpBackground = nullptr;
    const char* mpChore = nullptr;
    float mMinDisplayTime = 0.0f;
};

inline Bytes StoredHandle(const char* name) {
    return MetaStreamTest::Blocked(MetaStreamTest::ByteWriter().U64(name ? StoredSymbol(name) : 0).bytes);
}

inline Bytes WriteStoredOverlay(const StoredOverlay& o) {
    using MetaStreamTest::ByteWriter;
    ByteWriter sprites;
    sprites.U32(o.mpSheet ? 1 : 0);
    if (o.mpSheet) {
        ByteWriter params;
        params.Append(StoredHandle(o.mpSheet)).F32(0.9f).F32(0.85f).F32(0.5f).F32(0.5f);
        params.U64(StoredSymbol("spin")).F32(10.0f).U32(1);         // animation, speed, looping
        sprites.U64(StoredSymbol("spinner")).Block(params.bytes);
    }
    ByteWriter texts;
    texts.U32(o.mpFont ? 1 : 0);
    if (o.mpFont) {
        ByteWriter params;
        params.Append(StoredHandle(o.mpFont)).Append(StoredHandle("hints.dlog"));
        params.U64(StoredSymbol("hint_lighthouse")).Block(ByteWriter().Str("").bytes).F32(0.5f).F32(0.1f);
        texts.U64(StoredSymbol("hint")).Block(params.bytes);
    }
    ByteWriter body;
    body.Block(ByteWriter().Str(o.mpName).bytes);
    body.Block(sprites.bytes).Block(texts.bytes);
    body.Block(ByteWriter()
                   .Append(StoredHandle(o.mpBackground))
                   .Append(StoredHandle(o.mpChore))
                   .F32(o.mMinDisplayTime)
                   .F32(0.75f)
                   .bytes);
    return MetaStreamTest::MakeVersion5(body.bytes);
}

// Overlays as the stored layout has them: an empty one, and one with a
// background, a chore, a looping sprite and a text from a dialog node.
inline std::vector<StoredOverlay> StoredOverlays() {
    StoredOverlay empty;
    empty.mpName = "empty.overlay";
    StoredOverlay loading;
    loading.mpName = "loading.overlay";
    loading.mpSheet = "spinner.sprite";
    loading.mpFont = "harbour.font";
    loading.mpBackground = "loading_sky.d3dtx";
    loading.mpChore = "loading_spin.chore";
    loading.mMinDisplayTime = 2.0f;
    return {empty, loading};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredOverlays(), WriteStoredOverlay);
}

} // namespace OverlayFuzz
