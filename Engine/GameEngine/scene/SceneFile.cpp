// The "scene" file: the type descriptions of Scene and its agent records and
// the operations that read and write them. The members go through the
// default walk; the agent list follows them in a block of its own.

#include "GameEngine/scene/Scene.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/PreloadPackage.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/scene/SceneKeys.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

// Named, not anonymous: the folder is compiled in unity batches.
namespace SceneFileDetail {

constexpr const char* kAgentListName = "mAgentList";
// The records' array inside the list's object (JSON); the count is the
// list object's own value.
constexpr const char* kRecordsName = "LinkedList";

MetaClassDescription* RecordType() { return GetMetaClassDescription<Scene::AgentInfo>(); }

// ---- Agent records -------------------------------------------------------------------------

MetaMemberDescription gRecordAgent;
MetaMemberDescription gRecordName;
MetaMemberDescription gRecordProps;
MetaOperationDescription gRecordSerialize;

// The default walk; the name's Symbol follows the name either way.
int32_t SerializeRecord(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* stream) {
    Scene::AgentInfo* const record = static_cast<Scene::AgentInfo*>(object);
    const int32_t result = MetaOperation_Serialize(object, description, member, stream);
    record->mAgentNameSymbol = Symbol(record->mAgentName);
    return result;
}

// ---- The agent list ------------------------------------------------------------------------

// Every record's checksum in list order; the first record that fails fails the list.
int32_t ChecksumRecords(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    for (Scene::AgentInfo* info : *static_cast<Scene::AgentList*>(object))
        if (PerformMetaOperation(info, RecordType(), nullptr, eMetaOpComputeChecksum, MetaOperation_ComputeChecksum,
                                 record) != eMetaOp_Succeed)
            return eMetaOp_Fail;
    return eMetaOp_Succeed;
}

// A record and the earlier records of its name in the scenes it came from,
// nearest first. A scene that is not loaded, a source scene without the
// record, or a record met twice (scenes naming each other) ends the chain.
std::vector<Scene::AgentInfo*> SourceChain(Scene::AgentInfo* record) {
    std::vector<Scene::AgentInfo*> chain{record};
    for (Scene::AgentInfo* current = record;;) {
        Scene* const source = current->mhOriginScene.IsLoaded() ? current->mhOriginScene.Get() : nullptr;
        Scene::AgentInfo* const earlier = source ? source->FindAgentInfo(current->mAgentNameSymbol) : nullptr;
        if (!earlier || std::find(chain.begin(), chain.end(), earlier) != chain.end())
            break;
        chain.push_back(earlier);
        current = earlier;
    }
    return chain;
}

// The parents of a set that are scene properties themselves (links to a
// source record); a parent that does not load stays where it is.
std::vector<Handle<PropertySet>> SceneSetParentsOf(PropertySet& props) {
    std::vector<Handle<PropertySet>> links;
    for (const PropertySet::ParentInfo& parent : props.GetParentList()) {
        const PropertySet* const set = parent.mhParent.Get();
        if (set && set->HasFlags(Scene::kScenePropsFlag))
            links.push_back(parent.mhParent);
    }
    return links;
}

struct DetachedLinks {
    PropertySet* mpProps;
    std::vector<Handle<PropertySet>> mLinks;
};

// Before a write the chain's sets lose their links to other records' sets,
// the oldest record first, so that no file stores another record's set.
std::vector<DetachedLinks> DetachChain(const std::vector<Scene::AgentInfo*>& chain) {
    std::vector<DetachedLinks> detached;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        PropertySet& props = (*it)->mAgentSceneProps;
        DetachedLinks links{&props, SceneSetParentsOf(props)};
        for (const Handle<PropertySet>& link : links.mLinks)
            props.RemoveParent(link, 0, false);
        detached.push_back(std::move(links));
    }
    return detached;
}

// After the write the links come back, and each record of the chain has the
// set of the record before it in its source scene as a parent, marked so
// that the next write leaves it out again.
void ReattachChain(const std::vector<Scene::AgentInfo*>& chain, const std::vector<DetachedLinks>& detached) {
    for (const DetachedLinks& links : detached)
        for (const Handle<PropertySet>& link : links.mLinks)
            links.mpProps->AddParent(link, PropertySet::eAddParent_CheckDuplicateChild);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        PropertySet& source = chain[i + 1]->mAgentSceneProps;
        source.SetFlags(Scene::kScenePropsFlag);
        chain[i]->mAgentSceneProps.AddParent(source.GetHandle(), PropertySet::eAddParent_CheckDuplicateChild);
    }
}

int32_t WriteRecord(Scene::AgentInfo* record, MetaStream* stream) {
    std::vector<Scene::AgentInfo*> chain;
    std::vector<DetachedLinks> detached;
    if (record->mhOriginScene.IsLoaded()) {
        chain = SourceChain(record);
        detached = DetachChain(chain);
    }
    void* const token = stream->BeginAnonObject(record);
    const int32_t result = SerializeRecord(record, RecordType(), nullptr, stream);
    stream->EndAnonObject(token);
    if (!chain.empty())
        ReattachChain(chain, detached);
    return result;
}

} // namespace SceneFileDetail


// Reaches the scene's private members for its description.
struct SceneDescription {
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
        Scene* const scene = static_cast<Scene*>(object);
        MetaStream* const stream = static_cast<MetaStream*>(userData);
        const int32_t result = MetaOperation_Serialize(object, description, member, stream);
        if (result != eMetaOp_Succeed)
            return result;
        stream->BeginBlock();
        stream->BeginObject(SceneFileDetail::kAgentListName, 0);
        const int32_t listResult = stream->IsWriting() ? WriteAgentList(*scene, stream) : ReadAgentList(*scene, stream);
        stream->EndObject(SceneFileDetail::kAgentListName);
        stream->EndBlock();
        if (listResult != eMetaOp_Succeed)
            return listResult;
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    static int32_t WriteAgentList(Scene& scene, MetaStream* stream) {
        int32_t count = int32_t(scene.mAgentList.GetCount());
        stream->serialize_int(&count);
        stream->BeginObject(SceneFileDetail::kRecordsName, 0);
        stream->SetObjectAsArrayType();
        int32_t result = eMetaOp_Succeed;
        for (Scene::AgentInfo* record : scene.mAgentList) {
            result = SceneFileDetail::WriteRecord(record, stream);
            if (result != eMetaOp_Succeed)
                break;
        }
        stream->EndObject(SceneFileDetail::kRecordsName);
        return result;
    }

    // Records are appended in file order; the first that fails ends the
    // list (the ones before it stay). Then the map.
    static int32_t ReadAgentList(Scene& scene, MetaStream* stream) {
        int32_t count = 0;
        stream->serialize_int(&count);
        if (stream->HasError())
            return eMetaOp_Fail;
        stream->BeginObject(SceneFileDetail::kRecordsName, 0);
        stream->SetObjectAsArrayType();
        const int32_t result = ReadRecords(scene, count, stream);
        stream->EndObject(SceneFileDetail::kRecordsName);
        IndexRecords(scene);
        return result;
    }

    static int32_t ReadRecords(Scene& scene, int32_t count, MetaStream* stream) {
        if (count < 0 || !ContainerMeta::StoredCountFits(stream, count)) {
            ConsolePrintf("ERROR: scene in meta stream %s: agent count %d does not fit the stream\n",
                          stream->GetStreamNameText().c_str(), count);
            stream->SetError();
            return eMetaOp_Fail;
        }
        int32_t result = eMetaOp_Succeed;
        for (int32_t i = 0; i < count; ++i) {
            void* const token = stream->BeginAnonObject(nullptr);
            Scene::AgentInfo* const record = new Scene::AgentInfo();
            if (!record) {
                stream->EndAnonObject(token);
                result = 3;   // out of memory
                break;
            }
            result = SceneFileDetail::SerializeRecord(record, SceneFileDetail::RecordType(), nullptr, stream);
            stream->EndAnonObject(token);
            if (result == eMetaOp_Succeed && stream->HasError())
                result = eMetaOp_Fail;
            if (result != eMetaOp_Succeed) {
                delete record;
                break;
            }
            scene.mAgentList.PushBack(record);
        }
        return result;
    }

    // The first record of a name is found by it; a later one stays listed
    // but unnamed in the map.
    static void IndexRecords(Scene& scene) {
        for (Scene::AgentInfo* record : scene.mAgentList)
            if (!record->is_linked())
                scene.mAgentMap.insert(*record);
    }

    static int32_t SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription*,
                                   void* userData) {
        Scene* const scene = static_cast<Scene*>(object);
        MetaStream* const stream = static_cast<MetaStream*>(userData);
        int32_t result = MetaOperation_SerializeFinish(object, description, nullptr, stream);
        for (Scene::AgentInfo* record : scene->mAgentList) {
            if (PerformMetaOperation(record, SceneFileDetail::RecordType(), nullptr, eMetaOpSerializeFinish,
                                     MetaOperation_SerializeFinish, stream) != eMetaOp_Succeed)
                result = eMetaOp_Fail;
        }
        if (!stream->IsReading())
            return result;
        DropTransientRecords(*scene);
        IndexRecords(*scene);   // a dropped first record leaves its name to the next
        DropSelfReferences(*scene, *stream);
        AttachPreloadPackage(*scene);
        return result;
    }

    // A reference to the scene itself stands where another scene was meant:
    // it is reported and dropped.
    static void DropSelfReferences(Scene& scene, MetaStream& stream) {
        const Symbol fileName = stream.GetStreamName();
        const Symbol sceneName(scene.mName);
        for (int32_t index = scene.mReferencedScenes.GetSize() - 1; index >= 0; --index) {
            const Symbol named = scene.mReferencedScenes[index].GetObjectName();
            // An empty reference names nothing, even in a stream or scene without a name.
            if (named.IsEmpty() || (named != fileName && named != sceneName))
                continue;
            ConsolePrintf("ERROR: scene %s: reference %d names the scene itself; it is dropped\n",
                          stream.GetStreamNameText().c_str(), index);
            scene.mReferencedScenes.RemoveElement(index);
        }
    }

    static void DropTransientRecords(Scene& scene) {
        Scene::AgentInfo* record = scene.mAgentList.GetHead();
        while (record) {
            Scene::AgentInfo* const next = Scene::AgentList::Next(record);
            const bool* const transient = record->mAgentSceneProps.FindBoolValue(SceneKeys::Transient(), true);
            if (transient && *transient)
                scene.DeleteAgentRecord(record);
            record = next;
        }
    }

    // The package of the scene's name, loaded when there is one; it keeps
    // the name it was found under.
    static void AttachPreloadPackage(Scene& scene) {
        String name = scene.mName;
        name += ".";
        name += PreloadPackage::RuntimeDataScene::kExtension;
        scene.mhPreloadPackage.SetObject(ResourceAddress::ConstructFromSymbol(Symbol(name)),
                                         GetMetaClassDescription<PreloadPackage::RuntimeDataScene>());
        if (scene.mhPreloadPackage.EnsureLoaded())
            if (auto* const package =
                    static_cast<PreloadPackage::RuntimeDataScene*>(scene.mhPreloadPackage.GetHandleObjectPointer()))
                package->mName = name;
    }

    static int32_t AttachToHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* userData) {
        const int32_t result = RegisterEmbeddedResources(object, description, member, userData);
        if (result == eMetaOp_Succeed && object)
            static_cast<Scene*>(object)->mpHandleInfo = static_cast<HandleObjectInfo*>(userData);
        return result;
    }

    static int32_t DetachFromHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    void* userData) {
        const int32_t result = UnregisterEmbeddedResources(object, description, member, userData);
        Scene* const scene = static_cast<Scene*>(object);
        if (scene && scene->mpHandleInfo == userData)
            scene->mpHandleInfo = nullptr;
        return result;
    }

    static int32_t GetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        String* const out = static_cast<String*>(userData);
        if (!object || !out)
            return eMetaOp_Fail;
        *out = "Scene: ";
        *out += static_cast<Scene*>(object)->mName;
        return eMetaOp_Succeed;
    }

    static int32_t FloatPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        MetaClassDescription* const setType = GetMetaClassDescription<PropertySet>();
        for (Scene::AgentInfo* record : static_cast<Scene*>(object)->mAgentList)
            PerformMetaOperation(&record->mAgentSceneProps, setType, nullptr, eMetaOpFloatPass,
                                 MetaOperationNotHandled, userData);
        return eMetaOp_Succeed;
    }

    static int32_t FloatQuery(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        if (userData)
            *static_cast<float*>(userData) = 1.0f;
        return eMetaOp_Succeed;
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static constexpr uint32_t kTimeScaleOffset = uint32_t(offsetof(Scene, mTimeScale));
    static constexpr uint32_t kActiveOffset = uint32_t(offsetof(Scene, mbActive));
    static constexpr uint32_t kHiddenOffset = uint32_t(offsetof(Scene, mbHidden));
    static constexpr uint32_t kNameOffset = uint32_t(offsetof(Scene, mName));
    static constexpr uint32_t kAgentListOffset = uint32_t(offsetof(Scene, mAgentList));
    static constexpr uint32_t kReferencedOffset = uint32_t(offsetof(Scene, mReferencedScenes));
#pragma GCC diagnostic pop

    static inline MetaMemberDescription sTimeScale{};
    static inline MetaMemberDescription sActive{};
    static inline MetaMemberDescription sHidden{};
    static inline MetaMemberDescription sName{};
    static inline MetaMemberDescription sAgentList{};
    static inline MetaMemberDescription sReferenced{};
    static inline MetaOperationDescription sOperations[10]{};

    static void Build(MetaClassDescription& description) {
        description.mpExt = Scene::kExtension;
        // The value types of the scene keys, so that the records' sets can
        // be read before anything else has asked for them.
        GetMetaClassDescription<LocationInfo>();
        GetMetaClassDescription<Vector3>();
        GetMetaClassDescription<Quaternion>();
        GetMetaClassDescription<Map<String, String>>();
        ContainerMeta::SetMember(sTimeScale, "mTimeScale", kTimeScaleOffset, MemberFlag_NotSerialized,
                                 GetMetaClassDescription<float>());
        ContainerMeta::SetMember(sActive, "mbActive", kActiveOffset, MemberFlag_NotSerialized,
                                 GetMetaClassDescription<bool>());
        ContainerMeta::SetMember(sHidden, "mbHidden", kHiddenOffset, 0, GetMetaClassDescription<bool>());
        ContainerMeta::SetMember(sName, "mName", kNameOffset, 0, GetMetaClassDescription<String>());
        ContainerMeta::SetMember(sAgentList, SceneFileDetail::kAgentListName, kAgentListOffset, MemberFlag_NotSerialized,
                                 GetMetaClassDescription<Scene::AgentList>());
        ContainerMeta::SetMember(sReferenced, "mReferencedScenes", kReferencedOffset, 0,
                                 GetMetaClassDescription<DCArray<HandleLock<Scene>>>());
        for (MetaMemberDescription* member : {&sTimeScale, &sActive, &sHidden, &sName, &sAgentList, &sReferenced})
            description.AddMember(member);
        ContainerMeta::Install(description, sOperations[0], eMetaOpSerialize, &Serialize);
        ContainerMeta::Install(description, sOperations[1], eMetaOpSerializeFinish, &SerializeFinish);
        ContainerMeta::Install(description, sOperations[2], eMetaOpAttachToHandle, &AttachToHandle);
        ContainerMeta::Install(description, sOperations[3], eMetaOpDetachFromHandle, &DetachFromHandle);
        ContainerMeta::Install(description, sOperations[4], eMetaOpGetObjectName, &GetObjectName);
        ContainerMeta::Install(description, sOperations[5], eMetaOpFloatPass, &FloatPass);
        ContainerMeta::Install(description, sOperations[6], eMetaOpChoreFloatQuery, &FloatQuery);
        ContainerMeta::Install(description, sOperations[7], eMetaOpChorePlayback, &MetaOpSucceedNoOp);
        ContainerMeta::Install(description, sOperations[8], eMetaOpSetObjectName, &MetaOpSucceedNoOp);
    }

    // A copy is a fresh scene: nothing of the source is read.
    static void* New() { return new Scene(); }
    static void Delete(void* object) { delete static_cast<Scene*>(object); }
    static void* Construct(void* address) { return ::new (address) Scene(); }
    static void CopyConstruct(void* address, const void*) { ::new (address) Scene(); }
    static void Destroy(void* object) { static_cast<Scene*>(object)->~Scene(); }
    static constexpr MetaObjectOperations kOperations = {&New, &Delete, &Construct, &CopyConstruct, &Destroy, nullptr};
};

const MetaObjectOperations* MetaClassBuilder<Scene>::GetObjectOperations() { return &SceneDescription::kOperations; }

void MetaClassBuilder<Scene>::Build(MetaClassDescription& description) { SceneDescription::Build(description); }

void MetaClassBuilder<Scene::AgentInfo>::Build(MetaClassDescription& description) {
    const Scene::AgentInfo probe;
    ContainerMeta::SetMember(SceneFileDetail::gRecordAgent, "mpAgent", ContainerMeta::OffsetWithin(&probe, &probe.mpAgent), 0,
                             GetSharedPtrDescription());
    ContainerMeta::SetMember(SceneFileDetail::gRecordName, "mAgentName", ContainerMeta::OffsetWithin(&probe, &probe.mAgentName), 0,
                             GetMetaClassDescription<String>());
    ContainerMeta::SetMember(SceneFileDetail::gRecordProps, "mAgentSceneProps",
                             ContainerMeta::OffsetWithin(&probe, &probe.mAgentSceneProps), 0,
                             GetMetaClassDescription<PropertySet>());
    description.AddMember(&SceneFileDetail::gRecordAgent);
    description.AddMember(&SceneFileDetail::gRecordName);
    description.AddMember(&SceneFileDetail::gRecordProps);
    ContainerMeta::Install(description, SceneFileDetail::gRecordSerialize, eMetaOpSerialize, &SceneFileDetail::SerializeRecord);
}

// The list is written by the scene itself; its description only names it.
const MetaObjectOperations* MetaClassBuilder<Scene::AgentList>::GetObjectOperations() {
    static constexpr MetaObjectOperations kNone = {};
    return &kNone;
}

void MetaClassBuilder<Scene::AgentList>::Build(MetaClassDescription& description) {
    static MetaOperationDescription checksum;
    ContainerMeta::Install(description, checksum, eMetaOpComputeChecksum, &SceneFileDetail::ChecksumRecords);
}

const char* TypeName<Scene::AgentList>::Get() { return "class LinkedList<struct Scene::AgentInfo,0>"; }

