/*
 * Copies, streams, renews and deletes an owning list of conditions without naming a single
 * condition kind. Each step asks the condition for its own type description and its whole object,
 * and works through those two. Build registers Serialize and Renew on the set's description.
 * Serialize picks Read or Write by the stream's direction, and Renew passes its operation on to
 * the conditions. The vector holds plain owning pointers, so a pointer that enters it must have
 * one owner and leaves it through Clear.
 */
#include "GameEngine/dialog/DlgConditionSet.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgNodeKindsMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <memory>

namespace {

// A copy of the condition as its own kind, or null when the heap refuses
// or the kind cannot be copied.
DlgCondition* CopyCondition(const DlgCondition& source) {
    MetaClassDescription* const kind = source.GetMetaClassDescription();
    if (!kind->mpObjectOperations || !kind->mpObjectOperations->mpCopyConstruct)
        return nullptr;
    // The block is sized by the condition's own kind, since a derived condition can be larger than
    // DlgCondition.
    void* const block = DlgObjIDOwner::operator new(kind->mClassSize);
    if (!block)
        return nullptr;
    // The copy constructor works on whole objects, so it is given the concrete object's address
    // and not that of its DlgCondition base.
    kind->CopyConstruct(block, const_cast<DlgCondition&>(source).GetConcreteObject());
    // The block is a void pointer to the start of the whole object; CastToBase finds the
    // DlgCondition part inside it, which a plain cast would not adjust for.
    return static_cast<DlgCondition*>(kind->CastToBase(block, GetMetaClassDescription<DlgCondition>()));
}

} // namespace

// The stream of a set's conditions and the renewal of their identifiers.
struct DlgConditionSetStream {
    static int32_t Write(DlgConditionSet& set, MetaStream* stream) {
        int32_t count = set.GetNumConditions();
        stream->serialize_int32(&count);
        const DlgStreamParts parts(stream, "mConditions");
        for (DlgCondition* const condition : set.mConditions) {
            const int32_t result =
                WriteDlgTypedPart(condition->GetConcreteObject(), condition->GetMetaClassDescription(), stream);
            // The count is already in the stream by now, so a failure must reach the caller: fewer
            // conditions follow than the count announces.
            if (result != eMetaOp_Succeed)
                return result;
        }
        // Picks up stream errors that gave no result of their own, such as one from writing the
        // count.
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    // The set is emptied first; it keeps the conditions read whole before
    // the first that fails.
    static int32_t Read(DlgConditionSet& set, MetaStream* stream) {
        set.Clear();
        int32_t count = 0;
        // Each condition takes at least its class Symbol.
        if (!ReadDlgStoredCount(stream, "conditions", count, sizeof(uint64_t)))
            return eMetaOp_Fail;
        // Reserved only after the count was accepted, so a refused count allocates nothing.
        set.mConditions.reserve(size_t(count));
        MetaClassDescription* const conditionType = GetMetaClassDescription<DlgCondition>();
        const DlgStreamParts parts(stream, "mConditions");
        for (int32_t i = 0; i < count; ++i) {
            DlgCondition* condition = nullptr;
            const int32_t result =
                ReadDlgTypedPart(stream, conditionType, "condition", reinterpret_cast<void**>(&condition));
            // Running out of memory stays distinct for the caller, while other failures become a
            // plain fail. With a count of 3 and a failure on the second condition, the set keeps
            // one.
            if (result != eMetaOp_Succeed)
                return result == kDlgOutOfMemory ? kDlgOutOfMemory : eMetaOp_Fail;
            set.mConditions.push_back(condition);
        }
        return eMetaOp_Succeed;
    }

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* const set = static_cast<DlgConditionSet*>(object);
        auto* const stream = static_cast<MetaStream*>(userData);
        if (!set || !stream)
            return eMetaOp_Fail;
        return stream->IsReading() ? Read(*set, stream) : Write(*set, stream);
    }

    // Every condition is renewed; 1 only when every one answered 1.
    static int32_t Renew(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* const set = static_cast<DlgConditionSet*>(object);
        if (!set)
            return eMetaOp_Fail;
        bool allDone = true;
        for (DlgCondition* const condition : set->mConditions) {
            // The &= operator evaluates its right side even when allDone is already false, so a
            // failed condition does not keep later ones from being renewed. Writing this with &&
            // would stop at the first failure.
            allDone &= PerformMetaOperation(condition->GetConcreteObject(), condition->GetMetaClassDescription(),
                                            nullptr, eMetaOpDialogMemberPass, MetaOperation_DialogMemberPass,
                                            userData) == eMetaOp_Succeed;
        }
        return allDone ? eMetaOp_Succeed : eMetaOp_Fail;
    }
};

// A condition that cannot be copied leaves no gap. If the middle one of three is left out, the
// copy has two, and index 1 then means the source's third condition.
DlgConditionSet::DlgConditionSet(const DlgConditionSet& other) {
    mConditions.reserve(other.mConditions.size());
    for (const DlgCondition* const condition : other.mConditions) {
        if (DlgCondition* const copy = CopyCondition(*condition))
            mConditions.push_back(copy);
    }
}

DlgConditionSet::~DlgConditionSet() { Clear(); }

MetaClassDescription* DlgConditionSet::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgConditionSet>();
}

// The condition must come from new and be added to one set, once, because Clear deletes every
// entry. After a false return nothing was taken over.
bool DlgConditionSet::AddCondition(DlgCondition* condition) {
    if (!condition)
        return false;
    mConditions.push_back(condition);
    return true;
}

DlgCondition* DlgConditionSet::GetCondition(int32_t index) const {
    return index >= 0 && index < GetNumConditions() ? mConditions[size_t(index)] : nullptr;
}

// Pointers handed out earlier by GetCondition dangle after this call.
void DlgConditionSet::Clear() {
    for (DlgCondition* const condition : mConditions)
        delete condition;
    mConditions.clear();
}

void MetaClassBuilder<DlgConditionSet>::Build(MetaClassDescription& description) {
    // Static, so the records outlive this call; each installed operation needs its own slot.
    static MetaOperationDescription operations[2];
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &DlgConditionSetStream::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpDialogMemberPass, &DlgConditionSetStream::Renew);
}

// The set held through a class built on it is cast to that class.
const MetaObjectOperations* MetaClassBuilder<DlgConditionSet>::GetObjectOperations() {
    return DlgKindOperations<DlgConditionSet>();
}
