/*
 * Keeps a chore's resources and agents in step and moves them in and out of a stream. The chore
 * owns both lists; agents refer to resources by index, and the cut list points at resources it
 * does not own, so adding and removing go through the chore, which renumbers and refreshes the
 * stored counts. Reading clears the chore, reads its members with the two counts, then the
 * resources, then the agents, whose indices are checked against them. The meta operations at the
 * end tie a chore to its handle record and carry loading, checksums and object collection over to
 * its records.
 */
#include "GameEngine/chores/Chore.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

template class Map<Symbol, WalkPath>;

namespace {

constexpr const char* kChoreWhat = "chore";
constexpr const char* kBlockingSuffix = " blocking";
constexpr const char* kPathBlockingSuffix = " path blocking";
constexpr const char* kDefaultAgentName = "default";
// The smallest stored resource and agent records, for count checks.
constexpr uint64_t kMinResourceBytes = 40;
// Both sizes are lower bounds that Serialize multiplies by the counts it read; a value above the
// true smallest record would make it refuse good files.
constexpr uint64_t kMinAgentBytes = 16;

// A record that reports success on a stream that has gone bad counts as failed, so callers need to
// look at the result alone. Other results pass through unchanged.
int32_t SerializeRecord(void* object, MetaClassDescription* type, MetaStream& stream) {
    const int32_t result =
        PerformMetaOperation(object, type, nullptr, eMetaOpSerialize, &MetaOperation_Serialize, &stream);
    return result == eMetaOp_Succeed && stream.HasError() ? eMetaOp_Fail : result;
}

} // namespace

// ---- ChoreAgent ------------------------------------------------------------------------------

void ChoreAgent::AddResource(int32_t index) {
    // An index stands in the list at most once when added here; adding it again changes nothing.
    for (int32_t listed : mResources)
        if (listed == index)
            return;
    mResources.PushBack(index);
}

void ChoreAgent::RemoveResourceIndex(int32_t index) {
    // Walks from the back, so that removing an element shifts only entries already looked at, and
    // repeated entries all go.
    for (int32_t i = mResources.GetSize() - 1; i >= 0; --i)
        if (mResources[i] == index)
            mResources.RemoveElement(i);
}

// Called when the chore has taken the resource out of its own list: later resources moved down by
// one, and the indices here must follow. With {1, 3, 5}, removing 3 leaves {1, 4}.
void ChoreAgent::OnResourceRemoved(int32_t index) {
    RemoveResourceIndex(index);
    for (int32_t& listed : mResources)
        if (listed > index)
            --listed;
}

void ChoreAgent::SetOwnAgent(bool bOwn) {
    if (bOwn)
        mFlags.mFlags |= eFlag_OwnAgent;
    else
        mFlags.mFlags &= ~uint32_t(eFlag_OwnAgent);
}

ChoreResource* ChoreAgent::GetAgentResource() const {
    std::vector<int32_t> found;
    // The agent's own resource is the first one in the chore that bears the agent's name; an agent
    // without a chore has none.
    return mpChore && mpChore->FindResourcesByName(Symbol(mAgentName), found) ? mpChore->GetResource(found[0])
                                                                                : nullptr;
}

// Finds or makes a resource that belongs to the agent by name alone: agent "Bob" with the suffix "
// blocking" gives "Bob blocking". An existing one is returned as it is, without priority or flag
// being applied. Null without a chore, or when it is missing and bCreate is false.
ChoreResource* ChoreAgent::GetNamedResource(const char* suffix, int32_t priority, uint32_t flag, bool bCreate) {
    if (!mpChore)
        return nullptr;
    const Symbol name(mAgentName + suffix);
    std::vector<int32_t> found;
    if (mpChore->FindResourcesByName(name, found))
        return mpChore->GetResource(found[0]);
    if (!bCreate)
        return nullptr;
    // The null type keeps AddResource out of its sub-chore steps, so only a plain agent resource
    // is appended.
    const int32_t index = mpChore->AddResource(name, nullptr, Chore::eAdd_AgentResource);
    ChoreResource* const resource = mpChore->GetResource(index);
    if (!resource)
        return nullptr;
    resource->mControlAnimation.ClearValues();
    resource->mPriority = priority;
    // Replaces the whole flag word rather than adding to it, so the new resource carries this flag
    // and no other.
    resource->mFlags.mFlags = flag;
    AddResource(index);
    return resource;
}

ChoreResource* ChoreAgent::GetBlockingResource(bool bCreate) {
    return GetNamedResource(kBlockingSuffix, ChoreResource::kBlockingPriority, ChoreResource::eFlag_Blocking,
                            bCreate);
}

ChoreResource* ChoreAgent::GetPathBlockingResource(bool bCreate) {
    return GetNamedResource(kPathBlockingSuffix, ChoreResource::kPathBlockingPriority,
                            ChoreResource::eFlag_PathBlocking, bCreate);
}

void ChoreAgent::SetAgentName(const String& name) {
    // The three lookups build their names from mAgentName, so the resources must be renamed while
    // it still holds the old name. Assigned first, the new name would be searched for and the old
    // resources left behind. A fresh agent with an empty name has nothing to rename. Passing false
    // keeps the lookups from making blocking resources just to rename them.
    if (!mAgentName.empty()) {
        if (ChoreResource* const own = GetAgentResource())
            own->SetResource(Symbol(name), nullptr, false);
        if (ChoreResource* const blocking = GetBlockingResource(false))
            blocking->SetResource(Symbol(name + kBlockingSuffix), nullptr, false);
        if (ChoreResource* const path = GetPathBlockingResource(false))
            path->SetResource(Symbol(name + kPathBlockingSuffix), nullptr, false);
    }
    mAgentName = name;
}

// ---- Chore -------------------------------------------------------------------------------------

Chore::Chore() { mFlags.mFlags = kFlag_BackgroundLoop; }

Chore::~Chore() {
    // Deleted by its owner while a record still names it (an in-memory
    // chore a script holds a handle to): the record is left empty.
    if (mpHandleInfo && mpHandleInfo->GetObject() == this)
        mpHandleInfo->SetHandleObjectPointer(nullptr);
    // These are plain pointers into mPtrResources, so they go before the resources do.
    mCutResources.clear();
    while (!mPtrResources.empty())
        mPtrResources.pop_back();
    while (!mPtrAgents.empty())
        mPtrAgents.pop_back();
}

int32_t Chore::GetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* outLength) {
    *static_cast<float*>(outLength) = static_cast<const Chore*>(object)->mLength;
    return eMetaOp_Succeed;
}

// Null when the chore has no agent of that name, and also when the agent is there but holds no
// animation. The agent keeps ownership.
const Animation* Chore::FindAgentAnimation(Symbol agentName) const {
    const int32_t index = GetAgentIndex(agentName);
    return index < 0 ? nullptr : mPtrAgents[size_t(index)]->mpAnimation.get();
}

// Gives every match in list order, so found[0] is the one added first. `out` is emptied before the
// search, even when nothing matches.
bool Chore::FindResourcesByName(Symbol name, std::vector<int32_t>& out) const {
    out.clear();
    for (size_t i = 0; i < mPtrResources.size(); ++i)
        if (mPtrResources[i] && mPtrResources[i]->mResName == name)
            out.push_back(int32_t(i));
    return !out.empty();
}

int32_t Chore::AddResource(Symbol name, MetaClassDescription* type, int32_t flags) {
    std::vector<int32_t> found;
    FindResourcesByName(name, found);
    int32_t result;
    // Names need not be unique: without eAdd_Reuse a second resource of the same name is appended.
    // With it the first match is taken, and its type and flags stay as they were.
    if (found.empty() || !(flags & eAdd_Reuse)) {
        mPtrResources.push_back(std::make_unique<ChoreResource>());
        mNumResources = GetNumResources();
        ChoreResource& resource = *mPtrResources.back();
        resource.SetChore(this);
        resource.mbIsAgentResource = (flags & eAdd_AgentResource) != 0;
        resource.SetResource(name, type, false);
        result = GetNumResources() - 1;
    } else {
        result = found[0];
    }
    // The rest is for sub-chores only, where the resource's name is also the address of the chore
    // to load. A sub-chore that does not load still leaves the resource in place, with no agents
    // added or attached. A reused resource goes through these steps too.
    if (!(flags & (eAdd_SubChoreAgents | eAdd_AttachToAgents)) || type != GetMetaClassDescription<Chore>())
        return result;
    HandleBase sub;
    sub.SetObject(ResourceAddress::ConstructFromSymbol(name), type);
    const Chore* const subChore = sub.IsEmpty() ? nullptr : static_cast<const Chore*>(sub.GetHandleObjectPointer());
    if (!subChore)
        return result;
    for (const std::unique_ptr<ChoreAgent>& agent : subChore->mPtrAgents) {
        const String& agentName = agent->GetAgentName();
        // For a sub-chore with agents "Anna" and "Default", eAdd_SubChoreAgents alone adds Anna;
        // Default, compared without regard to case, also needs eAdd_DefaultAgent. A name already
        // present here is not added again.
        if ((flags & eAdd_SubChoreAgents) &&
            (!agentName.EqualsNoCase(String(kDefaultAgentName)) || (flags & eAdd_DefaultAgent)) &&
            GetAgentIndex(Symbol(agentName)) < 0)
            AddAgent(agentName);
        // Runs after the agent may have been added, so a new agent gets the resource as well. An
        // agent that this chore lacks is passed over.
        if (flags & eAdd_AttachToAgents) {
            const int32_t here = GetAgentIndex(Symbol(agentName));
            if (here >= 0)
                mPtrAgents[size_t(here)]->AddResource(result);
        }
    }
    return result;
}

void Chore::RemoveResource(int32_t index) {
    if (!IsValidResourceIndex(index))
        return;
    // Ownership is taken out first so that the object outlives the next steps: the cut list is
    // searched by its address, and the agents are renumbered before it is destroyed.
    std::unique_ptr<ChoreResource> removed = std::move(mPtrResources[size_t(index)]);
    mCutResources.erase(std::remove(mCutResources.begin(), mCutResources.end(), removed.get()), mCutResources.end());
    mPtrResources.erase(mPtrResources.begin() + index);
    // Every agent is told, not just those that list the resource, since indices above the removed
    // one shift for all of them.
    for (const std::unique_ptr<ChoreAgent>& agent : mPtrAgents)
        agent->OnResourceRemoved(index);
    removed.reset();
    mNumResources = GetNumResources();
}

// Silent means that every resource looked at is silent, so a chore without resources is silent
// too, and the first audible resource ends the walk. With bEnabledNonCutsOnly, cuts and disabled
// resources are not asked.
bool Chore::IsSilent(bool bEnabledNonCutsOnly) {
    if (mbWalking)
        return true;
    // Marks the chore as being walked: a chore that contains itself through sub-chores answers
    // true on the inner call instead of recursing forever, which leaves the answer to the other
    // resources. ChoreLoadDependents uses the same flag.
    mbWalking = true;
    bool silent = true;
    for (const std::unique_ptr<ChoreResource>& resource : mPtrResources) {
        if (bEnabledNonCutsOnly && (resource->IsCut() || !resource->mbEnabled))
            continue;
        if (!(silent = resource->IsSilent()))
            break;
    }
    mbWalking = false;
    return silent;
}

// Finds the resource whose block starts soonest at or after `time`, and moves `time` to that
// start. At time 2.0, with blocks at 1.5 and 3.0, the differences are -0.5 and 1.0, so the second
// is chosen and time becomes 3.0. With nothing found it returns null and leaves `time` alone.
ChoreResource* Chore::FindNextLanguageResource(float& time) {
    constexpr float kNoneFound = 99999.0f;
    MetaClassDescription* const lineTypes[] = {GetMetaClassDescription<LanguageResource>(),
                                               GetMetaClassDescription<LanguageRes>()};
    ChoreResource* best = nullptr;
    float bestDifference = kNoneFound;
    for (const std::unique_ptr<ChoreResource>& resource : mPtrResources) {
        HandleObjectInfo* const info = resource->mhObject.GetHandleObjectInfo();
        // Only resources whose object can be had and is exactly one of the two language types
        // count; the object is asked for before its type is compared.
        if (!info || !resource->mhObject.GetHandleObjectPointer() ||
            std::find(std::begin(lineTypes), std::end(lineTypes), info->GetDescription()) == std::end(lineTypes))
            continue;
        for (const ChoreResource::Block& block : resource->mBlocks) {
            const float difference = block.mStartTime - time;
            // Equal differences replace the earlier choice, so of two blocks starting together the
            // later one in the list wins. A block starting further off than kNoneFound is not
            // found.
            if (difference >= 0.0f && difference <= bestDifference) {
                best = resource.get();
                bestDifference = difference;
            }
        }
    }
    if (best)
        time += bestDifference;
    return best;
}

Chore::ChoreAgent* Chore::GetAgent(int32_t index) const {
    return index >= 0 && index < GetNumAgents() ? mPtrAgents[size_t(index)].get() : nullptr;
}

// Agents are matched by the symbol of their name, and the first match wins. Callers use -1 as the
// sign for a missing agent.
int32_t Chore::GetAgentIndex(Symbol agentName) const {
    for (size_t i = 0; i < mPtrAgents.size(); ++i) {
        if (Symbol(mPtrAgents[i]->mAgentName) == agentName)
            return int32_t(i);
    }
    return -1;
}

void Chore::GetAgentNames(std::vector<String>& out) const {
    for (const std::unique_ptr<ChoreAgent>& agent : mPtrAgents)
        out.push_back(agent->mAgentName);
}

// Returns the existing agent's index when the name is taken, so calling it twice adds one agent.
// The chore is set before the name because the agent's resource lookups go through it.
int32_t Chore::AddAgent(const String& name) {
    const int32_t existing = GetAgentIndex(Symbol(name));
    if (existing >= 0)
        return existing;
    mPtrAgents.push_back(std::make_unique<ChoreAgent>());
    ChoreAgent& agent = *mPtrAgents.back();
    agent.SetChore(this);
    agent.SetAgentName(name);
    mNumAgents = GetNumAgents();
    return mNumAgents - 1;
}

// The own agent is known by its flag, not by its name, so renaming the chore or the agent does not
// lose it.
int32_t Chore::GetOwnAgentIndex() const {
    for (size_t i = 0; i < mPtrAgents.size(); ++i)
        if (mPtrAgents[i]->mFlags.mFlags & ChoreAgent::eFlag_OwnAgent)
            return int32_t(i);
    return -1;
}

int32_t Chore::AddOwnAgent() {
    const int32_t existing = GetOwnAgentIndex();
    if (existing >= 0)
        return existing;
    mPtrAgents.push_back(std::make_unique<ChoreAgent>());
    ChoreAgent& agent = *mPtrAgents.back();
    agent.SetChore(this);
    agent.SetAgentName(mName);
    agent.SetOwnAgent(true);
    mNumAgents = GetNumAgents();
    return mNumAgents - 1;
}

// Only the agent goes, at the end of this scope. The chore's resource list is not touched, and
// since resources are not indexed by agent, nothing needs renumbering.
void Chore::RemoveAgent(int32_t index) {
    if (index < 0 || index >= GetNumAgents())
        return;
    std::unique_ptr<ChoreAgent> removed = std::move(mPtrAgents[size_t(index)]);
    mPtrAgents.erase(mPtrAgents.begin() + index);
    mNumAgents = GetNumAgents();
}

// Empties the chore for reading into it or for reuse. Name, length and flags stay as they are; the
// resources, the agents, their counts and the link to the base chore go.
void Chore::Clear() {
    mpBaseChore = nullptr;
    for (ChoreResource* cut : mCutResources) {
        // Asks the record for an object it already holds rather than the handle for its pointer,
        // so that clearing does not load a cut merely to empty it. This runs before the resources
        // go, as `cut` points into them.
        HandleObjectInfo* const info = cut->mhObject.GetHandleObjectInfo();
        if (info && info->GetObject() && info->GetDescription() == GetMetaClassDescription<Chore>())
            static_cast<Chore*>(info->GetObject())->Clear();
    }
    mCutResources.clear();
    // Everything goes: no agent's list needs renumbering on the way.
    while (!mPtrResources.empty())
        mPtrResources.pop_back();
    while (!mPtrAgents.empty())
        mPtrAgents.pop_back();
    mNumResources = mNumAgents = 0;
}

// The latest end among the enabled resources, from their blocks and from their control animations.
// A last block ending at 4.0 and a control value reaching 5.5 give 5.5; without enabled resources
// it is 0.
float Chore::ComputeLength() const {
    float length = 0.0f;
    for (const std::unique_ptr<ChoreResource>& resource : mPtrResources) {
        if (!resource || !resource->mbEnabled)
            continue;
        // Only the last block is read, which relies on the blocks standing in time order.
        if (resource->mBlocks.GetSize() > 0)
            length = std::max(length, resource->mBlocks[resource->mBlocks.GetSize() - 1].mEndTime);
        const Animation& control = resource->mControlAnimation;
        for (uint32_t i = 0; i < control.GetValueCount(); ++i)
            length = std::max(length, control.GetValue(i)->GetMaxTime());
    }
    return length;
}

// A positive length is taken as given; any other value asks for the computed one. If the old
// length is 10 and the resources reach 7, 0 gives 7, while kGrowOnly keeps 10.
void Chore::SetLength(float length) {
    if (length > 0.0f) {
        mLength = length;
        return;
    }
    const float old = mLength;
    mLength = ComputeLength();
    if (length == kGrowOnly && old > mLength)
        mLength = old;
}

// A cut answers with the chore it was cut from. Any other chore, or a cut whose base is not set,
// answers with itself, so the result is not null.
Chore* Chore::GetBaseChore() {
    return (mFlags.mFlags & eFlag_IsCut) && mpBaseChore ? mpBaseChore : this;
}

// A cut passes the question to its base, since the base is the one that lists the cuts. There the
// first cut flagged as master whose chore can be had is the answer; without one it is the chore
// asked last.
Chore* Chore::GetMasterCut() {
    if ((mFlags.mFlags & eFlag_IsCut) && mpBaseChore)
        return mpBaseChore->GetMasterCut();
    for (ChoreResource* cut : mCutResources) {
        if (!(cut->mFlags.mFlags & ChoreResource::eFlag_MasterCut))
            continue;
        HandleObjectInfo* const info = cut->mhObject.GetHandleObjectInfo();
        if (info && info->GetDescription() == GetMetaClassDescription<Chore>())
            if (void* const object = cut->mhObject.GetHandleObjectPointer())
                return static_cast<Chore*>(object);
    }
    return this;
}

int32_t Chore::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData) {
    auto& chore = *static_cast<Chore*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    // The counts are described members and are written with the rest, ahead of the records, so
    // they must match the lists before the default serialization runs. Reading starts from an
    // empty chore instead, so that old records do not mix with new ones.
    if (stream.IsWriting()) {
        chore.mNumResources = chore.GetNumResources();
        chore.mNumAgents = chore.GetNumAgents();
    } else {
        chore.Clear();
    }
    int32_t result = MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed)
        return result;
    if (stream.HasError())
        return eMetaOp_Fail;
    MetaClassDescription* const resourceType = GetMetaClassDescription<ChoreResource>();
    MetaClassDescription* const agentType = GetMetaClassDescription<ChoreAgent>();
    if (stream.IsWriting()) {
        for (const std::unique_ptr<ChoreResource>& resource : chore.mPtrResources)
            if ((result = SerializeRecord(resource.get(), resourceType, stream)) != eMetaOp_Succeed)
                return result;
        for (const std::unique_ptr<ChoreAgent>& agent : chore.mPtrAgents) {
            if ((result = SerializeRecord(agent.get(), agentType, stream)) != eMetaOp_Succeed)
                return result;
            agent->SetChore(&chore);
        }
        return eMetaOp_Succeed;
    }

    const int32_t resourceCount = chore.mNumResources;
    const int32_t agentCount = chore.mNumAgents;
    // The counts read are kept aside and the members set to zero, then raised with each record
    // added. A read that stops halfway thus leaves counts that match the lists.
    chore.mNumResources = chore.mNumAgents = 0;
    // Checked before reserve, so that a damaged count is refused instead of asking for a huge
    // allocation.
    if (resourceCount < 0 || !stream.RecordsFit(uint64_t(resourceCount), kMinResourceBytes))
        return stream.RefuseRead(kChoreWhat, "%d resources do not fit the file", resourceCount);
    // The agents come after the resources, so the room for both is tested together, in units of
    // the smallest agent. With 10 resources and 4 agents, 10 * 40 / 16 + 4 = 29 units of 16 bytes,
    // which is the 400 + 64 bytes needed.
    if (agentCount < 0 || !stream.RecordsFit(uint64_t(resourceCount) * kMinResourceBytes / kMinAgentBytes +
                                                 uint64_t(agentCount), kMinAgentBytes))
        return stream.RefuseRead(kChoreWhat, "%d agents do not fit the file", agentCount);
    chore.mPtrResources.reserve(size_t(resourceCount));
    for (int32_t i = 0; i < resourceCount; ++i) {
        chore.mPtrResources.push_back(std::make_unique<ChoreResource>());
        chore.mNumResources = chore.GetNumResources();
        ChoreResource& resource = *chore.mPtrResources.back();
        resource.SetChore(&chore);
        if ((result = SerializeRecord(&resource, resourceType, stream)) != eMetaOp_Succeed)
            return result;
        // Asked only once the record is read. The cut list is not stored but rebuilt here, and its
        // pointers stay good when the vector grows because the vector holds owners, not the
        // resources themselves.
        if (resource.IsCut())
            chore.mCutResources.push_back(&resource);
    }
    chore.mPtrAgents.reserve(size_t(agentCount));
    for (int32_t i = 0; i < agentCount; ++i) {
        chore.mPtrAgents.push_back(std::make_unique<ChoreAgent>());
        chore.mNumAgents = chore.GetNumAgents();
        ChoreAgent& agent = *chore.mPtrAgents.back();
        agent.SetChore(&chore);
        if ((result = SerializeRecord(&agent, agentType, stream)) != eMetaOp_Succeed)
            return result;
        agent.SetChore(&chore);
        // Possible only because the resources were read first. Agents' indices are used on the
        // chore's list later, so one out of range refuses the whole read here.
        for (int32_t index : agent.mResources)
            if (!chore.IsValidResourceIndex(index))
                return stream.RefuseRead(kChoreWhat, "agent \"%s\" lists resource %d of %d",
                                         agent.mAgentName.c_str(), index, resourceCount);
    }
    return eMetaOp_Succeed;
}

namespace {

// The default operation runs first and its result is returned, but the record is noted either way.
// The chore needs it to empty the record in its destructor and to hold it while loading
// dependents.
int32_t AttachToHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* info) {
    const MetaOperation attach = GetDefaultMetaOperation(eMetaOpAttachToHandle);
    const int32_t result = attach ? attach(object, description, member, info) : eMetaOp_Succeed;
    static_cast<Chore*>(object)->mpHandleInfo = static_cast<HandleObjectInfo*>(info);
    return result;
}

// The record lets go of the chore, which no longer names it.
int32_t DetachFromHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* info) {
    const MetaOperation detach = GetDefaultMetaOperation(eMetaOpDetachFromHandle);
    const int32_t result = detach ? detach(object, description, member, info) : eMetaOp_Succeed;
    auto* const chore = static_cast<Chore*>(object);
    // Forgets the record only if it is the one letting go, so a chore attached to another record
    // meanwhile keeps that link.
    if (chore->mpHandleInfo == info)
        chore->mpHandleInfo = nullptr;
    return result;
}

// Holds the chore's record while every enabled resource's object loads with
// its own dependents. A chore reached again through its own sub-chores is
// not walked twice.
int32_t ChoreLoadDependents(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    auto& chore = *static_cast<Chore*>(object);
    if (chore.mbWalking)
        return eMetaOp_Succeed;
    chore.mbWalking = true;
    // The lock count goes up and down in pairs around the walk. A return added between the two
    // would leave the record locked and mbWalking set, and later walks would then end at once.
    if (chore.mpHandleInfo)
        chore.mpHandleInfo->ModifyLockCount(1);
    for (const std::unique_ptr<ChoreResource>& resource : chore.mPtrResources)
        resource->LoadDependentResources();
    if (chore.mpHandleInfo)
        chore.mpHandleInfo->ModifyLockCount(-1);
    chore.mbWalking = false;
    return eMetaOp_Succeed;
}

// The members, then every resource and every agent by its own description.
int32_t OverMembersAndRecords(Chore& chore, MetaClassDescription* description, int32_t id, MetaOperation fallback,
                              void* record) {
    // `ok` stands last in each condition below, so that every record is still visited after one
    // has failed; the failure shows only in the final result. Anything other than eMetaOp_Fail
    // counts as success.
    bool ok = fallback(&chore, description, nullptr, record) != eMetaOp_Fail;
    MetaClassDescription* const resourceType = GetMetaClassDescription<ChoreResource>();
    MetaClassDescription* const agentType = GetMetaClassDescription<ChoreAgent>();
    for (const std::unique_ptr<ChoreResource>& resource : chore.mPtrResources)
        ok = PerformMetaOperation(resource.get(), resourceType, nullptr, id, fallback, record) != eMetaOp_Fail && ok;
    for (const std::unique_ptr<ChoreAgent>& agent : chore.mPtrAgents)
        ok = PerformMetaOperation(agent.get(), agentType, nullptr, id, fallback, record) != eMetaOp_Fail && ok;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t ChoreChecksum(void* object, MetaClassDescription* description, MetaMemberDescription*, void* record) {
    return OverMembersAndRecords(*static_cast<Chore*>(object), description, eMetaOpComputeChecksum,
                                       &MetaOperation_ComputeChecksum, record);
}

int32_t ChoreCollectObjects(void* object, MetaClassDescription* description, MetaMemberDescription*, void* record) {
    return OverMembersAndRecords(*static_cast<Chore*>(object), description, eMetaOpCollectObjects,
                                       &MetaOperation_CollectObjects, record);
}

int32_t SetName(void* object, MetaClassDescription*, MetaMemberDescription*, void* name) {
    // Without a name the operation fails and the chore keeps the name it has.
    if (!name)
        return eMetaOp_Fail;
    static_cast<Chore*>(object)->mName = *static_cast<const String*>(name);
    return eMetaOp_Succeed;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<Chore>::Build(MetaClassDescription& description) {
    // Static, so that what is installed in the description outlives this call. The assertion below
    // ties the members to the layout, but nothing ties this array to the installs: another
    // operation needs its size raised by hand.
    static MetaOperationDescription operations[11]{};
    static MetaMemberDescription members[12];
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", META_MEMBER_OFFSET(Chore, mName), 0, GetMetaClassDescription<String>()},
        {"mFlags", META_MEMBER_OFFSET(Chore, mFlags), 0, GetMetaClassDescription<Flags>()},
        {"mLength", META_MEMBER_OFFSET(Chore, mLength), 0, GetMetaClassDescription<float>()},
        {"mNumResources", META_MEMBER_OFFSET(Chore, mNumResources), 0, GetMetaClassDescription<int32_t>()},
        {"mNumAgents", META_MEMBER_OFFSET(Chore, mNumAgents), 0, GetMetaClassDescription<int32_t>()},
        {"mEditorProps", META_MEMBER_OFFSET(Chore, mEditorProps), MemberFlag_NoChecksum,
         GetMetaClassDescription<PropertySet>()},
        {"mChoreSceneFile", META_MEMBER_OFFSET(Chore, mChoreSceneFile), 0, GetMetaClassDescription<String>()},
        {"mRenderDelay", META_MEMBER_OFFSET(Chore, mRenderDelay), MemberFlag_NoChecksum,
         GetMetaClassDescription<int32_t>()},
        {"mSynchronizedToLocalization", META_MEMBER_OFFSET(Chore, mSynchronizedToLocalization), 0,
         GetMetaClassDescription<LocalizeInfo>()},
        {"mDependencies", META_MEMBER_OFFSET(Chore, mDependencies), MemberFlag_NoChecksum,
         GetMetaClassDescription<DependencyLoader<1>>()},
        {"mToolProps", META_MEMBER_OFFSET(Chore, mToolProps), MemberFlag_NoChecksum | MemberFlag_Tagged,
         GetMetaClassDescription<ToolProps>()},
        {"mWalkPaths", META_MEMBER_OFFSET(Chore, mWalkPaths), 0, GetMetaClassDescription<Map<Symbol, WalkPath>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = Chore::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpChoreFloatQuery, &Chore::GetLength);
    ContainerMeta::Install(description, operations[1], eMetaOpSerialize, &Chore::Serialize);
    ContainerMeta::Install(description, operations[2], eMetaOpSerializeFinish, &MetaOperation_SerializeFinish);
    ContainerMeta::Install(description, operations[3], eMetaOpAttachToHandle, &AttachToHandle);
    ContainerMeta::Install(description, operations[4], eMetaOpSetObjectName, &SetName);
    ContainerMeta::Install(description, operations[5], eMetaOpLoadDependentResources, &ChoreLoadDependents);
    ContainerMeta::Install(description, operations[6], eMetaOpComputeChecksum, &ChoreChecksum);
    ContainerMeta::Install(description, operations[7], eMetaOpCollectObjects, &ChoreCollectObjects);
    ContainerMeta::Install(description, operations[8], eMetaOpFloatPass, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, operations[9], eMetaOpChoreValue, &Chore::AddToChoreInst);
    ContainerMeta::Install(description, operations[10], eMetaOpDetachFromHandle, &DetachFromHandle);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<ActorAgentBinding>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[1];
    const ContainerMeta::MemberLayout layout[] = {
        {"mActorName", META_MEMBER_OFFSET(ActorAgentBinding, mActorName), 0, GetMetaClassDescription<String>()},
    };
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<ChoreAgent::Attachment>::Build(MetaClassDescription& description) {
    using A = ChoreAgent::Attachment;
    // Size and layout must agree, as the assertion checks; a field added to the attachment needs
    // both a row and a larger array.
    static MetaMemberDescription members[7];
    const ContainerMeta::MemberLayout layout[] = {
        {"mbDoAttach", META_MEMBER_OFFSET(A, mbDoAttach), 0, GetMetaClassDescription<bool>()},
        {"mAttachTo", META_MEMBER_OFFSET(A, mAttachTo), 0x1000, GetMetaClassDescription<String>()},
        {"mAttachToNode", META_MEMBER_OFFSET(A, mAttachToNode), 0, GetMetaClassDescription<String>()},
        {"mAttachPos", META_MEMBER_OFFSET(A, mAttachPos), 0, GetMetaClassDescription<Vector3>()},
        {"mAttachQuat", META_MEMBER_OFFSET(A, mAttachQuat), 0, GetMetaClassDescription<Quaternion>()},
        {"mbAttachPreserveWorldPos", META_MEMBER_OFFSET(A, mbAttachPreserveWorldPos), 0,
         GetMetaClassDescription<bool>()},
        {"mbLeaveAttachedWhenComplete", META_MEMBER_OFFSET(A, mbLeaveAttachedWhenComplete), 0,
         GetMetaClassDescription<bool>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<ChoreAgent>::Build(MetaClassDescription& description) {
    // Agents get their own operation for loading dependents, in place of the one that would
    // otherwise apply to their members.
    static MetaOperationDescription dependents{};
    static MetaMemberDescription members[6];
    const ContainerMeta::MemberLayout layout[] = {
        {"mAgentName", META_MEMBER_OFFSET(ChoreAgent, mAgentName), 0, GetMetaClassDescription<String>()},
        {"mFlags", META_MEMBER_OFFSET(ChoreAgent, mFlags), 0, GetMetaClassDescription<Flags>()},
        {"mResources", META_MEMBER_OFFSET(ChoreAgent, mResources), 0, GetMetaClassDescription<DCArray<int32_t>>()},
        {"mAttachment", META_MEMBER_OFFSET(ChoreAgent, mAttachment), 0,
         GetMetaClassDescription<ChoreAgent::Attachment>()},
        {"mAABinding", META_MEMBER_OFFSET(ChoreAgent, mAABinding), 0, GetMetaClassDescription<ActorAgentBinding>()},
        {"mAgentEnabledRule", META_MEMBER_OFFSET(ChoreAgent, mAgentEnabledRule), 0, GetMetaClassDescription<Rule>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::Install(description, dependents, eMetaOpLoadDependentResources, &MetaOpReturnSuccess);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

void MetaClassBuilder<Chore::EnumExtentsMode>::Build(MetaClassDescription& description) {
    // A mode added to the enum needs a row here to have a name in the description.
    static constexpr MetaNamedValue kNames[] = {
        {"eLangRes", Chore::EnumExtentsMode::eLangRes},
        {"eSpillout", Chore::EnumExtentsMode::eSpillout},
    };
    BuildEnumWrapperOf<Chore::EnumExtentsMode>(description, kNames);
}
