#pragma once

// What the "dlg" fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a legacy dialog resource. A read
// either fails, or gives a resource in which every element is reached from
// a top-level list or its parent's child list, every child list names only
// elements of the resource or ids that are skipped, no older enter or exit id
// is left, and which writes and reads back to the same bytes.

#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogIDList.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogResource.h"

#include "../metastream/MetaStreamTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DlgResourceFuzz {

using MetaStreamTest::Bytes;

inline bool NothingUnreached(const DialogResource& resource) {
    for (const auto& [id, dialog] : resource.GetResDialogs()) {
        if (!DialogIDList::Contains(resource.mDialogs, id))
            return false;
    }
    for (const auto& [id, branch] : resource.GetResBranches()) {
        bool held = false;
        for (const auto& [dialogID, dialog] : resource.GetResDialogs())
            held = held || dialog->HasBranchID(id);
        if (!held || branch->mEnterItemID != 0 || branch->mExitItemID != 0)
            return false;
    }
    for (const auto& [id, item] : resource.GetResItems()) {
        bool held = DialogIDList::Contains(resource.mSoloItems, id);
        for (const auto& [branchID, branch] : resource.GetResBranches())
            held = held || branch->ContainsItemID(id);
        if (!held)
            return false;
    }
    for (const auto& [id, exchange] : resource.GetResExchanges()) {
        bool held = false;
        for (const auto& [itemID, item] : resource.GetResItems())
            held = held || item->HasExchangeID(id);
        if (!held)
            return false;
    }
    for (const auto& [id, line] : resource.GetResLines()) {
        bool held = false;
        for (const auto& [exchangeID, exchange] : resource.GetResExchanges())
            held = held || exchange->ContainsLineID(id);
        if (!held)
            return false;
    }
    for (const auto& [id, text] : resource.GetResTexts()) {
        if (!DialogIDList::Contains(resource.mTexts, id))
            return false;
    }
    return true;
}

// The walks that follow child ids: each skips what the resource lacks.
inline void WalkEverything(DialogResource& resource) {
    for (int32_t i = 0; i < resource.mDialogs.GetSize(); ++i) {
        if (const Ptr<DialogDialog> dialog = resource.GetDialogAt(i)) {
            dialog->HasValidUIDs();
            dialog->GetStartBranch();
            dialog->GetDisplayName(true);
            for (int32_t b = 0; b < dialog->mBranches.GetSize(); ++b) {
                if (const Ptr<DialogBranch> branch = dialog->GetBranchAt(b)) {
                    branch->FindItemByName(String("item 1"));
                    for (int32_t n = 0; n < branch->mItems.GetSize(); ++n) {
                        if (const Ptr<DialogItem> item = branch->GetItemAt(branch->mItems, n)) {
                            item->GetDisplayName(false);
                            item->IsVisible();
                            item->GetParent();
                            for (int32_t x = 0; x < item->mExchanges.GetSize(); ++x) {
                                if (const Ptr<DialogExchange> exchange = item->GetExchangeAt(x)) {
                                    exchange->GetDisplayName(false);
                                    exchange->HasValidUIDs();
                                    for (int32_t l = 0; l < exchange->GetNumLines(); ++l) {
                                        if (const Ptr<DialogLine> line = exchange->GetLineAt(l))
                                            line->GetParent();
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    resource.FindSoloItemByName(String("solo"), true);
}

// False when a read breaks the rule above.
inline bool ReadResourceInput(const uint8_t* data, size_t size) {
    DialogResource resource;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), resource) != eMetaOp_Succeed)
        return true;
    if (!NothingUnreached(resource))
        return false;
    WalkEverything(resource);
    const Bytes written = MetaStreamTest::WriteObject(resource);
    DialogResource again;
    if (written.empty() || MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed)
        return false;
    return MetaStreamTest::WriteObject(again) == written;
}

// Resources the engine made and wrote: empty, and a dialog with branches,
// the three item lists and solo items.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    DialogResource empty;
    seeds.push_back(MetaStreamTest::WriteObject(empty));
    DialogResource made;
    const Ptr<DialogDialog> dialog = made.AddNewDialog();
    dialog->mUID = 1;
    const Ptr<DialogBranch> start = dialog->GetStartBranch();
    start->AddNewItem()->mUID = 2;
    start->AddNewEnterItem()->mUID = 3;
    start->AddNewExitItem()->mUID = 4;
    dialog->AddNewBranch()->AddNewItem()->mDependentVisBranch = String("START");
    made.AddNewSoloItem()->mName = String("solo");
    made.AddNewSoloItem();
    seeds.push_back(MetaStreamTest::WriteObject(made));
    return seeds;
}

} // namespace DlgResourceFuzz
