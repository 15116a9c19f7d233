#include "GameEngine/dialog/JiraRecordManager.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

namespace {

// Writes the count and the names in key order; reading makes an empty record
// under each name read (a repeated name keeps one record). A stream already
// in error is left alone; a count the data cannot hold fails the stream.
int32_t SerializeRecordNames(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData) {
    auto* const manager = static_cast<JiraRecordManager*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    stream->BeginObjectBlock(object, description, member);
    if (stream->HasError())
        return eMetaOp_Succeed;
    uint32_t count = uint32_t(manager->mRecords.size());
    stream->serialize_uint32(&count);
    if (stream->IsWriting()) {
        for (auto& [name, record] : manager->mRecords) {
            String stored = name;
            stream->serialize_String(&stored);
        }
    } else if (!stream->HasError() && !stream->CountFits(count)) {
        stream->SetError();
    } else {
        for (uint32_t i = 0; i < count && !stream->HasError(); ++i) {
            String name;
            stream->serialize_String(&name);
            if (stream->HasError())
                break;
            manager->mRecords[name] = Ptr<JiraRecord>(new JiraRecord());
        }
    }
    stream->EndObjectBlock(object, description, member);
    return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

MetaOperationDescription gSerializeRecordNames = {eMetaOpSerialize, &SerializeRecordNames, nullptr};

} // namespace

JiraRecord::JiraRecord(const String& first, const String& fourth) {
    mTexts[0] = first;
    mTexts[3] = fourth;
}

void MetaClassBuilder<JiraRecordManager>::Build(MetaClassDescription& d) {
    d.InstallOperation(&gSerializeRecordNames);
}
