#pragma once

// A dialog's preload data ("<dialog>.dlog.preloadpackagertd"), computed by
// the authoring tool and only read here: for chains of the dialog (each by
// the id of its first node) the resources playing it needs, each with the
// window of seconds from the chain's start in which it is used; and for
// nodes, the chain that covers them and their start time within it.
//
// Preloading a node looks it up in mStartNodeOffsets (the first record wins;
// its extra seconds widen the window). The node's own resource list is read
// from time 0; without one, the list of the covering chain is read from the
// node's start time. A node in neither preloads nothing. The five nodes
// preloaded last are remembered for the whole run: asking for one of them
// again queues nothing.
//
// Main thread.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/scene/PreloadPackage.h"

#include <cstdint>

namespace PreloadPackage {

struct ResourceSeenTimes {
    virtual ~ResourceSeenTimes() = default;
    virtual void* GetConcreteObject() { return this; }

    float mfEarliest = 0.0f;   // seconds from the chain start
    float mfLatest = 0.0f;
    Set<Symbol> mAdditionalScenes;

    static void BuildMetaClassDescription(MetaClassDescription& description);
};

struct StartNodeOffset {
    DlgObjID mStartNodeChain;             // the id the covering chain's list is kept under
    float fStartTimeSeconds = 0.0f;       // the node's start within that chain
    float mfMinDurationToPreload = 0.0f;  // added to the requested window

    static void BuildMetaClassDescription(MetaClassDescription& description);
};

class RuntimeDataDialog {
public:
    static constexpr const char* kExtension = "preloadpackagertd";
    static constexpr uint32_t kRecentRequestCount = 5;
    // Carried on the resource lists' member.
    static constexpr uint32_t kResourceVectorsMemberFlags = 0x4;

    // The two arrays and the name-setting operation.
    static void BuildMetaClassDescription(MetaClassDescription& description);

    struct DialogResourceInfo {
        ResourceKey mResourceKey;
        ResourceSeenTimes mResourceSeenTimes;

        static void BuildMetaClassDescription(MetaClassDescription& description);
    };
    struct DlgObjIdAndResourceVector {
        DlgObjID mID;   // the first node of the chain
        DCArray<DialogResourceInfo> mVector;

        static void BuildMetaClassDescription(MetaClassDescription& description);
    };
    struct DlgObjIdAndStartNodeOffset {
        DlgObjID mID;   // a node
        StartNodeOffset mOffset;

        static void BuildMetaClassDescription(MetaClassDescription& description);
    };

    // The first record of the node's id; null when none.
    const DlgObjIdAndStartNodeOffset* FindStartNodeOffset(const DlgObjID& node) const;
    // The first resource list kept under the id; null when none.
    const DlgObjIdAndResourceVector* FindResourceVector(const DlgObjID& id) const;

    // Queues what the node will need, wanted from startDelay seconds from
    // now, reading window seconds ahead (0 or less: to the end). With
    // bUntilLastUse each resource is kept until its last use and the top
    // scene's preload timer owns the requests. Answers whether anything was
    // found to preload (or the node was asked for recently).
    bool PreloadDialog(const DlgObjID& node, float startDelay, float window, int32_t priority, bool bWait,
                       bool bUntilLastUse) const;

    DCArray<DlgObjIdAndResourceVector> mDialogResourceVectors;
    DCArray<DlgObjIdAndStartNodeOffset> mStartNodeOffsets;
    String mName;   // not stored: the name the data was loaded under

private:
    struct Request;
    void QueueResources(const DlgObjIdAndResourceVector& chain, const Request& request) const;
};

} // namespace PreloadPackage

ENGINE_TYPE_NAME(PreloadPackage::ResourceSeenTimes, "struct PreloadPackage::ResourceSeenTimes");
ENGINE_TYPE_NAME(PreloadPackage::StartNodeOffset, "struct PreloadPackage::StartNodeOffset");
ENGINE_TYPE_NAME(PreloadPackage::RuntimeDataDialog, "class PreloadPackage::RuntimeDataDialog");
ENGINE_TYPE_NAME(PreloadPackage::RuntimeDataDialog::DialogResourceInfo,
                 "struct PreloadPackage::RuntimeDataDialog::DialogResourceInfo");
ENGINE_TYPE_NAME(PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector,
                 "struct PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector");
ENGINE_TYPE_NAME(PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset,
                 "struct PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset");

extern template class DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>;
extern template class DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector>;
extern template class DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset>;
