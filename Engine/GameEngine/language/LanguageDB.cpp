#include "GameEngine/language/LanguageDB.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/content/LocalizePreferences.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

ENGINE_MAP_CLASSES(, uint32_t, LanguageRes, std::less<uint32_t>)
template struct MapMeta<uint32_t, LanguageRes, std::less<uint32_t>>;
template class DCArray<ProjectDatabaseIDPair>;
template struct DCArrayMeta<ProjectDatabaseIDPair>;

namespace {

// In the order the databases joined.
std::vector<LanguageDB*>& LoadedDatabases() {
    static std::vector<LanguageDB*> databases;
    return databases;
}

} // namespace

LanguageDB::LanguageDB(const LanguageDB& other)
    : UID::Owner(other),
      UID::Generator(other),
      mLanguageResources(other.mLanguageResources),
      mRegistry(other.mRegistry),
      mFlags(other.mFlags),
      mProjectID(other.mProjectID),
      mExpandedIDRanges(other.mExpandedIDRanges),
      mbSetUp(other.mbSetUp) {}

LanguageDB& LanguageDB::operator=(const LanguageDB& other) {
    if (this == &other)
        return *this;
    UID::Owner::operator=(other);
    UID::Generator::operator=(other);
    mLanguageResources = other.mLanguageResources;
    mRegistry = other.mRegistry;
    mFlags = other.mFlags;
    mProjectID = other.mProjectID;
    mExpandedIDRanges = other.mExpandedIDRanges;
    mbSetUp = other.mbSetUp;
    return *this;
}

LanguageDB::~LanguageDB() {
    if (!mbInLoadedList)
        return;
    std::vector<LanguageDB*>& loaded = LoadedDatabases();
    loaded.erase(std::remove(loaded.begin(), loaded.end(), this), loaded.end());
}

MetaClassDescription* LanguageDB::GetMetaClassDescription() const { return ::GetMetaClassDescription<LanguageDB>(); }

LanguageRes& LanguageDB::AddLanguageRes(uint32_t id) {
    LanguageRes& res = mLanguageResources[id];
    res.mID = id;
    return res;
}

LanguageRes& LanguageDB::AddLine(Symbol resName) {
    LanguageRes& res = AddLanguageRes(uint32_t(NextID(true)));
    res.mResName = resName;
    return res;
}

LanguageRes* LanguageDB::FindLanguageRes(uint32_t id) {
    const auto found = mLanguageResources.find(id);
    return found == mLanguageResources.end() ? nullptr : &found->second;
}

LanguageRes* LanguageDB::FindLanguageRes(Symbol name) {
    if (name.IsEmpty())
        return nullptr;
    for (auto& [id, res] : mLanguageResources)
        if (res.mResName == name)
            return &res;
    return nullptr;
}

void LanguageDB::JoinLoadedDatabases() {
    if (mbInLoadedList)
        return;
    LoadedDatabases().push_back(this);
    mbInLoadedList = true;
    // A line asked for before its database came failed; it can be found now.
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return;
    for (const auto& [id, res] : mLanguageResources) {
        if (res.mResName.IsEmpty())
            continue;
        HandleBase handle;
        registry->Find(handle, ResourceAddress::ConstructFromSymbol(res.mResName));
        HandleObjectInfo* const info = handle.GetHandleObjectInfo();
        if (info && info->HasFlags(eHandleFlag_LoadFailed) && !info->GetObject())
            info->ResetLoadState();
    }
}

void LanguageDB::SetUpLoaded() {
    if (mbSetUp)
        return;
    mbSetUp = true;
    const uint32_t wanted = GetWantedLocalization(mRegistry);
    for (auto& [id, res] : mLanguageResources)
        res.Resolve(wanted);
}

LanguageRes* LanguageDB::FindLoadedLanguageRes(uint32_t id) {
    for (LanguageDB* const database : LoadedDatabases())
        if (LanguageRes* const res = database->FindLanguageRes(id))
            return res;
    return nullptr;
}

LanguageRes* LanguageDB::FindLoadedLanguageRes(Symbol name) {
    for (LanguageDB* const database : LoadedDatabases())
        if (LanguageRes* const res = database->FindLanguageRes(name))
            return res;
    return nullptr;
}

std::span<LanguageDB* const> LanguageDB::GetLoadedDatabases() { return LoadedDatabases(); }

int32_t LanguageDB::SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    void* stream) {
    const int32_t result = MetaOperation_SerializeFinish(object, description, member, stream);
    auto* const database = static_cast<LanguageDB*>(object);
    if (database && static_cast<MetaStream*>(stream)->IsReading()) {
        database->JoinLoadedDatabases();
        database->SetUpLoaded();
    }
    return result;
}

uint32_t GetWantedLocalization(const LocalizationRegistry& registry) {
    LocalizeInfo wanted;
    SetLocalizeInfoFromPreferences(wanted, registry, GetPreferences());
    if (wanted.GetLanguage() == 0)
        wanted.SetLanguage(LocalizeInfo::kEnglish);
    return wanted.GetFlags();
}

const LanguageRes* LanguageResProxy::FindLine() const {
    return mLangID == 0 ? nullptr : LanguageDB::FindLoadedLanguageRes(uint32_t(mLangID));
}

String LanguageResProxy::GetText() const {
    const LanguageRes* const res = FindLine();
    return res ? res->mResolvedLocalData.mText : String();
}

String LanguageResProxy::GetPrefix() const {
    const LanguageRes* const res = FindLine();
    return res ? res->mResolvedLocalData.mPrefix : String();
}

Flags LanguageResProxy::GetFlags() const {
    const LanguageRes* const res = FindLine();
    return res ? res->mFlags : Flags();
}

// ---- Descriptions -------------------------------------------------------------------

namespace {

// The checksum of a proxy never fails.
int32_t LanguageResProxyChecksum(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* record) {
    MetaOperation_ComputeChecksum(object, description, member, record);
    return eMetaOp_Succeed;
}

// The proxy as text is its line's text.
int32_t LanguageResProxyToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    if (!object || !out)
        return eMetaOp_Fail;
    *static_cast<String*>(out) = static_cast<const LanguageResProxy*>(object)->GetText();
    return eMetaOp_Succeed;
}

} // namespace

void MetaClassBuilder<LanguageResProxy>::Build(MetaClassDescription& description) {
    static MetaMemberDescription id{};
    static MetaOperationDescription operations[2];
    ContainerMeta::Install(description, operations[0], eMetaOpComputeChecksum, &LanguageResProxyChecksum);
    ContainerMeta::Install(description, operations[1], eMetaOpToString, &LanguageResProxyToString);
    ContainerMeta::SetMember(id, "mID", uint32_t(offsetof(LanguageResProxy, mLangID)), 0,
                             GetMetaClassDescription<uint32_t>());
    description.AddMember(&id);
    // A property key may hold one (a presented choice's text).
    MarkValueType(description);
}

void MetaClassBuilder<ProjectDatabaseIDPair>::Build(MetaClassDescription& description) {
    using P = ProjectDatabaseIDPair;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mProjectID", uint32_t(offsetof(P, mProjectID)), 0, GetMetaClassDescription<uint32_t>()},
        {"mDBID", uint32_t(offsetof(P, mDBID)), 0, GetMetaClassDescription<int32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

const MetaObjectOperations* MetaClassBuilder<LanguageDB>::GetObjectOperations() {
    return &MetaDetail::ConcreteCastOps<LanguageDB, &LanguageDB::GetMetaClassDescription,
                                        &LanguageDB::GetConcreteObject>::kTable;
}

// The database is polymorphic; its members still sit at fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<LanguageDB>::Build(MetaClassDescription& description) {
    using D = LanguageDB;
    static MetaOperationDescription operations[2]{};
    static MetaMemberDescription members[7];
    const D probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_UID::Owner", ContainerMeta::OffsetWithin(&probe, static_cast<const UID::Owner*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<UID::Owner>()},
        {"Baseclass_UID::Generator", ContainerMeta::OffsetWithin(&probe, static_cast<const UID::Generator*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<UID::Generator>()},
        {"mLanguageResources", uint32_t(offsetof(D, mLanguageResources)), 0,
         GetMetaClassDescription<Map<uint32_t, LanguageRes>>()},
        {"mRegistry", uint32_t(offsetof(D, mRegistry)), 0, GetMetaClassDescription<LocalizationRegistry>()},
        {"mFlags", uint32_t(offsetof(D, mFlags)), 0, GetMetaClassDescription<Flags>()},
        {"mProjectID", uint32_t(offsetof(D, mProjectID)), 0, GetMetaClassDescription<uint32_t>()},
        {"mExpandedIDRanges", uint32_t(offsetof(D, mExpandedIDRanges)), 0,
         GetMetaClassDescription<DCArray<ProjectDatabaseIDPair>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = D::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &MetaOperation_Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish, &LanguageDB::SerializeFinish);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
