#pragma once

// What the dialog fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "dlog" file, read into a dialog
// that held a folder and a node of its own. A read either fails, or gives a
// dialog holding only what the file held, every node found by its
// identifier, that writes and reads back to the same bytes.

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeKinds.h"

#include "../dialog/DlgFixtures.h"
#include "../metastream/MetaStreamTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace DlogFuzz {

using MetaStreamTest::Bytes;

inline bool HoldsOnlyItsOwn(const Dlg& dialog) {
    if (dialog.FindNodeByName(Symbol("stale")))
        return false;
    for (const std::unique_ptr<DlgFolder>& folder : dialog.GetFolders()) {
        if (folder->mName == Symbol("Attic"))
            return false;
    }
    for (const std::unique_ptr<DlgNode>& node : dialog.GetNodes()) {
        const DlgNode* const found = dialog.FindNode(node->mDlgObjID);
        if (!found || found->mDlgObjID.mID != node->mDlgObjID.mID)
            return false;
    }
    return true;
}

// The walks a loaded dialog goes through, from every node and child: each
// must end, whatever the links of the file.
inline bool FindsEveryChildItHolds(Dlg& dialog) {
    std::set<String> names;
    dialog.CollectActorAgentNames(names);
    for (const std::unique_ptr<DlgFolder>& folder : dialog.GetFolders()) {
        for (const DlgChild* const child : folder->GetChildren()) {
            if (!dialog.FindChild(child->mDlgObjID))
                return false;
        }
    }
    std::set<DlgChild*> children;
    for (const std::unique_ptr<DlgNode>& node : dialog.GetNodes()) {
        dialog.FindChainFirstNode(node->mDlgObjID);
        dialog.FindChainOwnerNode(node->mDlgObjID);
        dialog.ResolveChainContextType(node->mDlgObjID);
        children.clear();
        node->CollectChildren(children);
        for (const DlgChild* const child : children) {
            if (!dialog.FindChild(child->mDlgObjID))
                return false;
            dialog.FindChainFirstNode(child->mDlgObjID);
        }
    }
    return true;
}

// False when a read breaks the rule above.
inline bool ReadDialogInput(const uint8_t* data, size_t size) {
    Dlg dialog;
    DialogTest::FillStale(dialog);
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), dialog) != eMetaOp_Succeed)
        return true;
    if (!HoldsOnlyItsOwn(dialog) || !FindsEveryChildItHolds(dialog))
        return false;
    // A file opened for reading keeps its issue keys out of reach; each read
    // takes the empty list for them so that the rest can be written again.
    dialog.mJiraRecordManager.mbKeysUnread = false;
    const Bytes written = MetaStreamTest::WriteObject(dialog);
    Dlg again;
    if (written.empty() || MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed)
        return false;
    again.mJiraRecordManager.mbKeysUnread = false;
    return MetaStreamTest::WriteObject(again) == written;
}

// Dialogs the engine wrote: empty, the harbour with its folders and nodes,
// and one with its dependencies and the external database flag.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    Dlg empty;
    seeds.push_back(MetaStreamTest::WriteObject(empty));
    Dlg harbour;
    DialogTest::FillHarbour(harbour);
    seeds.push_back(MetaStreamTest::WriteObject(harbour));
    Dlg keeper;
    DialogTest::FillHarbour(keeper);
    keeper.mName = "keeper.dlog";
    keeper.mFlags.mFlags = Dlg::kFlagExternalLangDB;
    keeper.AddDependency(String("keeper.landb"));
    seeds.push_back(MetaStreamTest::WriteObject(keeper));
    return seeds;
}

} // namespace DlogFuzz
