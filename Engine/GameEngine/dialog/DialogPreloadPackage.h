#pragma once

// A dialog tree's preload package: per dialog, the resources its lines use,
// sorted by the time into the dialog they are first seen, with the last
// time each is seen; and where start nodes lie within their dialogs.
// Preloading a dialog (or a node of one) queues the resources from the
// position on, each wanted when the dialog will reach its first use, so
// a long dialog is read ahead a window at a time.
//
// The five dialogs or nodes preloaded last are remembered for the whole run:
// asking for one of them again queues nothing.
//
// Main thread.

#include "GameEngine/scene/PreloadPackage.h"

#include <cstdint>
#include <vector>

namespace PreloadPackage {

struct ResourceSeenTimes {
    float mfEarliest = 0.0f;   // seconds from the start of the dialog
    float mfLatest = 0.0f;
};

class RuntimeDataDialog {
public:
    static constexpr const char* kExtension = "preloadpackagertd";
    static constexpr uint32_t kRecentRequestCount = 5;

    // The extension and the name-setting operation; the dialogs and start
    // nodes are not described yet, so nothing of them is stored.
    static void BuildMetaClassDescription(MetaClassDescription& description);

    struct DialogResourceInfo {
        ResourceKey mKey;
        ResourceSeenTimes mTimes;
    };
    struct DlgObjIdAndResourceVector {
        uint64_t mDialogId = 0;
        std::vector<DialogResourceInfo> mResources;   // by mfEarliest, ascending
    };
    struct DlgObjIdAndStartNodeOffset {
        uint64_t mObjectId = 0;
        uint64_t mDialogId = 0;        // the dialog holding the node
        float mPosition = 0.0f;        // of the node in its dialog, seconds
        float mWindowExtension = 0.0f;
    };

    // Queues what the dialog or node `objectId` will need, wanted from
    // startDelay seconds from now, reading window seconds ahead (0 or less:
    // to the end). With bUntilLastUse each resource is kept until its last
    // use and the top scene's preload timer owns the requests. Answers
    // whether the request was handled (or was recent).
    bool PreloadDialog(uint64_t objectId, float startDelay, float window, int32_t priority, bool bWait,
                       bool bUntilLastUse) const;

    std::vector<DlgObjIdAndResourceVector> mDialogs;
    std::vector<DlgObjIdAndStartNodeOffset> mStartNodeOffsets;
    String mName;   // not stored: the name the package was loaded under

private:
    struct Request;
    bool Run(const Request& request) const;
    void QueueResources(const DlgObjIdAndResourceVector& dialog, const Request& request) const;
};

} // namespace PreloadPackage

ENGINE_TYPE_NAME(PreloadPackage::RuntimeDataDialog, "class PreloadPackage::RuntimeDataDialog");
