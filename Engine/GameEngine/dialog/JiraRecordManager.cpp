#include "GameEngine/dialog/JiraRecordManager.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <utility>
#include <vector>

namespace {

// A count, then that many keys. All keys are read before any record is made,
// so a failed read leaves the manager as it was.
bool ReadKeys(MetaStream& stream, JiraRecordManager& manager) {
    int32_t count = 0;
    stream.serialize_int32(&count);
    if (stream.HasError())
        return false;
    if (count < 0 || !ContainerMeta::StoredCountFits(&stream, count)) {
        stream.SetError();
        return false;
    }
    std::vector<String> keys;
    for (int32_t i = 0; i < count; ++i) {
        String key;
        stream.serialize_String(&key);
        if (stream.HasError())
            return false;
        keys.push_back(std::move(key));
    }
    for (const String& key : keys)
        manager.mRecords[key] = Ptr<JiraRecord>(new JiraRecord());
    manager.mbKeysUnread = false;
    return true;
}

bool WriteKeys(MetaStream& stream, const JiraRecordManager& manager) {
    if (manager.mbKeysUnread) {
        ConsolePrintf("ERROR: issue keys of %s were not read; saving would drop them\n",
                      stream.GetStreamNameText().c_str());
        return false;
    }
    int32_t count = int32_t(manager.mRecords.size());
    stream.serialize_int32(&count);
    for (const auto& [key, record] : manager.mRecords) {
        String stored = key;
        stream.serialize_String(&stored);
    }
    return !stream.HasError();
}

// The keys live in the secondary section. A read that cannot enter it keeps
// the keys held and marks them unread; a write that cannot enter it fails,
// since it would store no keys at all.
int32_t SerializeRecordKeys(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const manager = static_cast<JiraRecordManager*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    if (stream->HasError())
        return eMetaOp_Fail;
    if (!stream->EnterSecondarySection()) {
        if (!stream->IsReading()) {
            ConsolePrintf("ERROR: issue keys of %s cannot be written outside the main section\n",
                          stream->GetStreamNameText().c_str());
            return eMetaOp_Fail;
        }
        manager->mbKeysUnread = true;
        return eMetaOp_Succeed;
    }
    const bool done = stream->IsReading() ? ReadKeys(*stream, *manager) : WriteKeys(*stream, *manager);
    stream->LeaveSecondarySection();
    return done ? eMetaOp_Succeed : eMetaOp_Fail;
}

MetaOperationDescription gSerializeRecordKeys = {eMetaOpSerialize, &SerializeRecordKeys, nullptr};
MetaMemberDescription gRecordsMember;

} // namespace

JiraRecord::JiraRecord(const String& first, const String& fourth) {
    mTexts[0] = first;
    mTexts[3] = fourth;
}

void MetaClassBuilder<JiraRecordManager>::Build(MetaClassDescription& d) {
    gRecordsMember = {};
    gRecordsMember.mpName = "mRecords";
    // The address makes the class non-standard-layout: measure the offset.
    const JiraRecordManager probe;
    gRecordsMember.mOffset =
        uint32_t(reinterpret_cast<const char*>(&probe.mRecords) - reinterpret_cast<const char*>(&probe));
    gRecordsMember.mpMemberDesc = GetMetaClassDescription<Map<String, Ptr<JiraRecord>>>();
    d.AddMember(&gRecordsMember);
    d.InstallOperation(&gSerializeRecordKeys);
}
