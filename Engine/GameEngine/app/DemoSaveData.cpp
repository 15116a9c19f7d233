/*
 * Writes a map of named figures as JSON into a memory stream, reads it back into a second map and
 * compares the two. The text is also printed, and the result is true only if the reading succeeded
 * and the maps are equal.
 */
#include "GameEngine/app/DemoSaveData.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamJSON.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <string>

bool DemoSaveData::Run(const Map<String, int>& figures) {
    MetaClassDescription* const type = GetMetaClassDescription<Map<String, int>>();
    Map<String, int> written = figures;
    Ptr<DataStream> document = DataStreamMemory::Create(Symbol("demo_figures.json"));
    MetaStream_JSON out;
    // Close is part of the condition, so an error on closing counts as a failed write, and the
    // size is taken below only after the document is complete.
    if (!document || !out.Open(document, MetaStream::eMetaStream_Write) ||
        MetaSerializeFull(&out, &written, type) != eMetaOp_Succeed || out.Close() == 0) {
        ConsolePrintf("Save data: the JSON document could not be written\n");
        return false;
    }

    std::string text(size_t(document->GetSize()), '\0');
    DataStreamOp read;
    read.mpBuffer = text.data();
    read.mSize = uint32_t(text.size());
    if (!document->Read(read))
        return false;

    Map<String, int> back;
    MetaStream_JSON in;
    const bool opened = in.Open(document, MetaStream::eMetaStream_Read);
    const bool ok = opened && MetaSerializeFull(&in, &back, type) == eMetaOp_Succeed && !in.HasError();
    in.Close();

    // Starts as not equal, so the maps count as equal only if the comparison says so.
    MetaEquivalenceRecord equal{false, &back};
    PerformMetaOperationDefault(&written, type, nullptr, eMetaOpEquivalence, &equal);
    ConsolePrintf("Save data: %zu figures as %zu bytes of JSON, read back %s\n%s\n", written.size(), text.size(),
                  ok && equal.mbEqual ? "equal" : "DIFFERENT", text.c_str());
    return ok && equal.mbEqual;
}
