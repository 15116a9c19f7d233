#pragma once

// What a dialog runs or is searched in: the dialog, held locked for the
// context's life, the run mode and the property set of its state (an empty
// handle: the dialog's own). Counted through Ptr<DlgContext>, destroyed at
// zero. Main thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"

#include <cstddef>
#include <cstdint>

class Dlg;
class PropertySet;

class DlgContext {
public:
    enum RunMode : int32_t {
        eRunMode_Execute = 1,
        // Walks that visit nodes without running them; the text objects
        // look their nodes up in the second.
        eRunMode_Walk = 2,
        eRunMode_Lookup = 3,
    };

    DlgContext(const Handle<Dlg>& dialog, RunMode runMode, const Handle<PropertySet>& properties);

    // Null when the dialog does not load.
    Dlg* GetDlg() const;
    RunMode GetRunMode() const { return mRunMode; }
    const Handle<PropertySet>& GetProperties() const { return mhProperties; }

    // From the engine heap; null when it has no block.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    friend void PtrModifyRefCount(DlgContext* context, int32_t delta) {
        AdjustRefCountDestroyAtZero(context, context->mRefCount, delta);
    }

private:
    HandleLock<Dlg> mhDlg;
    RunMode mRunMode;
    Handle<PropertySet> mhProperties;
    RefCount mRefCount;
};
