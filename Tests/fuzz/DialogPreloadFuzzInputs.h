#pragma once

// What the dialog preload data fuzzer does with one input, shared with the
// test that replays its saved inputs: the bytes are a "preloadpackagertd"
// file. A read either fails, or gives data that writes and reads back to the
// same bytes and whose lookups find, for every node listed, its first record.

#include "StoredRecordFuzz.h"

#include "GameEngine/dialog/DialogPreloadPackage.h"

#include <cstddef>
#include <cstdint>

namespace DialogPreloadFuzz {

using PreloadPackage::RuntimeDataDialog;
using StoredRecordFuzz::Bytes;

inline bool LookupsFindFirstRecords(const RuntimeDataDialog& data) {
    for (const RuntimeDataDialog::DlgObjIdAndStartNodeOffset& entry : data.mStartNodeOffsets) {
        const RuntimeDataDialog::DlgObjIdAndStartNodeOffset* const found = data.FindStartNodeOffset(entry.mID);
        if (!found || found > &entry || !(found->mID == entry.mID))
            return false;
    }
    for (const RuntimeDataDialog::DlgObjIdAndResourceVector& entry : data.mDialogResourceVectors) {
        const RuntimeDataDialog::DlgObjIdAndResourceVector* const found = data.FindResourceVector(entry.mID);
        if (!found || found > &entry)
            return false;
    }
    return true;
}

// False when a read breaks the rule above.
inline bool ReadPreloadDataInput(const uint8_t* data, size_t size) {
    const Bytes file(data, data + size);
    RuntimeDataDialog read;
    if (MetaStreamTest::ReadObject(file, read) != eMetaOp_Succeed)
        return true;
    return LookupsFindFirstRecords(read) && StoredRecordFuzz::ReadsBackTheSame<RuntimeDataDialog>(file);
}

} // namespace DialogPreloadFuzz
