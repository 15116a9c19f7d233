/*
 * Keeps up to three property sets per dialog object, one for each kind, and reads, writes,
 * finishes and checksums them as one record. A set exists only once it is asked for, and a bit in
 * mFlags tells which kinds are present; GetProps and ReleaseProps change slot and bit together.
 * The flags are the record's only described member, so DlgObjectPropsStream carries the sets
 * itself, after the flags. The owner class adds two steps to a read: it requests the dialog
 * settings, and it brings the user set's parents up to date before finishing.
 */
#include "GameEngine/dialog/DlgObjectProps.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/dialog/DlgSystemSettings.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/properties/PropertySet.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// The order here is the order in which the sets follow the flags in the stream. Changing it would
// make stored records read into the wrong kinds.
constexpr int32_t kKinds[] = {DlgObjectProps::eUserProps, DlgObjectProps::eProductionProps,
                              DlgObjectProps::eToolProps};
constexpr uint32_t kKindBits = DlgObjectProps::eUserProps | DlgObjectProps::eProductionProps |
                               DlgObjectProps::eToolProps;

int32_t RunOnSet(PropertySet* set, int32_t id, MetaOperation fallback, void* argument) {
    return PerformMetaOperation(set, GetMetaClassDescription<PropertySet>(), nullptr, id, fallback, argument);
}

} // namespace

// The stream, finish and checksum of the record, which reach its sets.
struct DlgObjectPropsStream {
    // Sets without keys of their own are out of the record while it lives,
    // and the kind bits follow the sets that remain; both come back after.
    class EmptySetsHidden {
    public:
        // Each pointer is saved before its slot is cleared. With a user set of three keys and a
        // tool set of none, the tool slot becomes null and only the user bit stays on; bits
        // outside the kinds are untouched. GetProps must not be called for a hidden kind
        // meanwhile, as the set it made would be lost when the saved pointer returns.
        explicit EmptySetsHidden(DlgObjectProps& props) : mProps(props), mFlags(props.mFlags.mFlags) {
            uint32_t present = 0;
            for (size_t i = 0; i < std::size(kKinds); ++i) {
                PropertySet*& slot = props.Slot(kKinds[i]);
                mSaved[i] = slot;
                if (slot && slot->GetNumKeys(false) == 0)
                    slot = nullptr;
                if (slot)
                    present |= uint32_t(kKinds[i]);
            }
            props.mFlags.mFlags = (mFlags & ~kKindBits) | present;
        }
        // Running as a destructor, this puts pointers and flags back on failing paths too.
        ~EmptySetsHidden() {
            for (size_t i = 0; i < std::size(kKinds); ++i)
                mProps.Slot(kKinds[i]) = mSaved[i];
            mProps.mFlags.mFlags = mFlags;
        }
        EmptySetsHidden(const EmptySetsHidden&) = delete;
        EmptySetsHidden& operator=(const EmptySetsHidden&) = delete;

    private:
        DlgObjectProps& mProps;
        uint32_t mFlags;
        PropertySet* mSaved[std::size(kKinds)] = {};
    };

    // The members, then the operation on each present set; the first failure.
    static int32_t MembersThenSets(DlgObjectProps& props, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* argument, int32_t id,
                                   MetaOperation membersStep) {
        // The flags go first, because a reader has to know which sets follow before it reaches
        // them. The same function serves as the fallback for the sets, and after a failure the
        // remaining sets are skipped.
        int32_t result = membersStep(&props, description, member, argument);
        for (const int32_t kind : kKinds) {
            if (PropertySet* const set = props.Slot(kind); set && result == eMetaOp_Succeed)
                result = RunOnSet(set, id, membersStep, argument);
        }
        return result;
    }

    // A read replaces every set: those the stored flags name are made and
    // read, the others are gone.
    static int32_t Read(DlgObjectProps& props, MetaClassDescription* description, MetaMemberDescription* member,
                        MetaStream* stream) {
        // The old sets are freed before the stored flags overwrite mFlags.
        props.ClearAll();
        const int32_t result = MetaOperation_Serialize(&props, description, member, stream);
        const uint32_t stored = props.mFlags.mFlags;
        // The stored bits name sets that do not exist yet, so they are taken out and GetProps
        // turns each one on as it makes the set. If user and tool are stored and the user set
        // fails to read, the record is left with the user bit alone, matching what it holds.
        props.mFlags.mFlags = stored & ~kKindBits;
        if (result != eMetaOp_Succeed)
            return result;
        for (const int32_t kind : kKinds) {
            if (!(stored & uint32_t(kind)))
                continue;
            PropertySet* const set = props.GetProps(kind);
            if (!set)
                return kDlgOutOfMemory;
            const int32_t read = RunOnSet(set, eMetaOpSerialize, &MetaOperation_Serialize, stream);
            if (read != eMetaOp_Succeed)
                return read;
        }
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
        auto* const stream = static_cast<MetaStream*>(userData);
        if (!object || !stream)
            return eMetaOp_Fail;
        DlgObjectProps& props = *static_cast<DlgObjectProps*>(object);
        if (stream->IsReading())
            return Read(props, description, member, stream);
        // A write hides the empty sets so that flags and sets in the stream agree: a reader makes
        // one set for each kind bit it finds. A read has returned above, as it starts by clearing
        // the sets anyway.
        const EmptySetsHidden hidden(props);
        return MembersThenSets(props, description, member, stream, eMetaOpSerialize, &MetaOperation_Serialize);
    }

    static int32_t Finish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* stream) {
        if (!object)
            return eMetaOp_Fail;
        // Nothing is hidden here, so empty sets are finished as well.
        return MembersThenSets(*static_cast<DlgObjectProps*>(object), description, member, stream,
                               eMetaOpSerializeFinish, &MetaOperation_SerializeFinish);
    }

    static int32_t Checksum(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* record) {
        if (!object)
            return eMetaOp_Fail;
        DlgObjectProps& props = *static_cast<DlgObjectProps*>(object);
        // Hiding the empty sets gives a record the same checksum whether an unused set was ever
        // made or not, and keeps it in step with what a write stores.
        const EmptySetsHidden hidden(props);
        return MembersThenSets(props, description, member, record, eMetaOpComputeChecksum,
                               &MetaOperation_ComputeChecksum);
    }
};

namespace {

// The member, then a request for the settings, so that the group sets are
// at hand when the read finishes. A game without settings asks for none: a
// load in the background would report the missing file, one at once does not.
int32_t SerializeOwner(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                       void* userData) {
    auto* const stream = static_cast<MetaStream*>(userData);
    const int32_t result = MetaOperation_Serialize(object, description, member, userData);
    // The request is made whether or not the member was read successfully, and it does not alter
    // the result that is returned.
    if (stream && stream->IsReading()) {
        const Handle<DlgSystemSettings> settings = DlgSystemSettings::GetSettingsHandle();
        HandleObjectInfo* const info = settings.GetHandleObjectInfo();
        if (info && info->IsPresentOrLocatable())
            info->RequestLoad(stream);
    }
    return result;
}

// A read brings the user set's parents up to date before the member finishes.
int32_t FinishOwner(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData) {
    const auto* const stream = static_cast<const MetaStream*>(userData);
    // This can create the user set when the record had none, if the owner lists parents for it.
    // Production and tool sets are not updated here.
    if (object && stream && stream->IsReading())
        static_cast<DlgObjectPropsOwner*>(object)->UpdatePropsParents(DlgObjectProps::eUserProps);
    return MetaOperation_SerializeFinish(object, description, member, userData);
}

constexpr MetaObjectOperations kOwnerOperations = MetaDetail::ObjectOps<DlgObjectPropsOwner>::MakeTable();

} // namespace

// The copy gets sets of its own; no PropertySet is shared between two records, as each record
// deletes what its slots hold.
DlgObjectProps::DlgObjectProps(const DlgObjectProps& other) { Assign(other, true); }

DlgObjectProps::~DlgObjectProps() { ClearAll(); }

// Any kind that is not user or production lands on the tool slot, so a kind from outside has to
// pass FindSlot first.
PropertySet*& DlgObjectProps::Slot(int32_t kind) {
    switch (kind) {
    case eUserProps:
        return mpUserProps;
    case eProductionProps:
        return mpProductionProps;
    default:
        return mpToolProps;
    }
}

// The kind must be exactly one of the three values. A combination such as eUserProps | eToolProps
// matches no case and gives null.
PropertySet* const* DlgObjectProps::FindSlot(int32_t kind) const {
    switch (kind) {
    case eUserProps:
        return &mpUserProps;
    case eProductionProps:
        return &mpProductionProps;
    case eToolProps:
        return &mpToolProps;
    default:
        return nullptr;
    }
}

PropertySet* DlgObjectProps::FindProps(int32_t kind) const {
    PropertySet* const* const slot = FindSlot(kind);
    return slot ? *slot : nullptr;
}

// Makes the set on first request. The bit is turned on only if the allocation succeeded, so it
// never names an empty slot. Null means an unknown kind or no memory; the record keeps ownership
// of the set.
PropertySet* DlgObjectProps::GetProps(int32_t kind) {
    if (!FindSlot(kind))
        return nullptr;
    PropertySet*& slot = Slot(kind);
    if (!slot) {
        slot = new PropertySet();
        if (slot)
            mFlags.mFlags |= uint32_t(kind);
    }
    return slot;
}

void DlgObjectProps::ReleaseProps(int32_t kind) {
    if (!FindSlot(kind))
        return;
    PropertySet*& slot = Slot(kind);
    // Deleting a null slot does nothing, so releasing a kind that is not present is allowed.
    // Pointers obtained earlier from GetProps or FindProps are dead after this.
    delete slot;
    slot = nullptr;
    mFlags.mFlags &= ~uint32_t(kind);
}

void DlgObjectProps::ClearAll() {
    for (const int32_t kind : kKinds)
        ReleaseProps(kind);
}

// Only the set's own keys count: one that has parents but no keys is released too, and its parent
// list goes with it.
void DlgObjectProps::PruneIfEmpty(int32_t kind) {
    if (PropertySet* const set = FindProps(kind); set && set->GetNumKeys(false) == 0)
        ReleaseProps(kind);
}

// With replace, a record holding a user set that takes over one holding a tool set ends with the
// tool set only; without it, both remain. A kind present on both sides is then merged into the
// existing set.
void DlgObjectProps::Assign(const DlgObjectProps& other, bool replace) {
    // Without this test, replacing a record by itself would delete the sets it is about to copy
    // from.
    if (&other == this)
        return;
    if (replace)
        ClearAll();
    for (const int32_t kind : kKinds) {
        const PropertySet* const source = other.FindProps(kind);
        if (!source)
            continue;
        if (PropertySet* const set = GetProps(kind))
            set->CopyKeysAndParentsFrom(*source, PropertySet::eCopy_Parents | PropertySet::eCopy_Overwrite);
    }
}

// Makes the set's parents match what CollectPropsParents lists. With parents A and B and a list of
// B and C, A is removed, B stays where it is and C is added.
void DlgObjectPropsOwner::UpdatePropsParents(int32_t kind) {
    if (kind != DlgObjectProps::eUserProps && kind != DlgObjectProps::eProductionProps &&
        kind != DlgObjectProps::eToolProps)
        return;
    std::vector<Handle<PropertySet>> listed;
    CollectPropsParents(kind, listed);
    const auto isListed = [&listed](const Handle<PropertySet>& parent) {
        return std::any_of(listed.begin(), listed.end(),
                           [&parent](const Handle<PropertySet>& one) { return one.Equals(parent); });
    };
    if (PropertySet* const set = mDlgObjectProps.FindProps(kind)) {
        // The parents to drop are gathered first, because RemoveParent changes the list the loop
        // is going through.
        std::vector<Handle<PropertySet>> dropped;
        for (const PropertySet::ParentInfo& entry : set->GetParentList())
            if (!isListed(entry.mhParent))
                dropped.push_back(entry.mhParent);
        for (const Handle<PropertySet>& parent : dropped)
            set->RemoveParent(parent, 0, false);
    }
    // Leaving here keeps an object without listed parents from being given a set it has no use
    // for; parents no longer listed have already been removed.
    if (listed.empty())
        return;
    PropertySet* const set = mDlgObjectProps.GetProps(kind);
    if (!set)
        return;
    for (const Handle<PropertySet>& parent : listed)
        if (!set->IsMyParent(parent, false))
            set->AddParent(parent);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The set pointers are not described as members, so generic operations do not see them. The three
// operations installed here reach the sets; a new operation that must cover them has to be
// installed too.
void MetaClassBuilder<DlgObjectProps>::Build(MetaClassDescription& description) {
    static MetaMemberDescription flags{};
    static MetaOperationDescription operations[3];
    description.mFlags |= kDlgDescriptionFlags;
    ContainerMeta::SetMember(flags, "mFlags", uint32_t(offsetof(DlgObjectProps, mFlags)), MemberFlag_Tagged,
                             GetMetaClassDescription<Flags>());
    description.AddMember(&flags);
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &DlgObjectPropsStream::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish, &DlgObjectPropsStream::Finish);
    ContainerMeta::Install(description, operations[2], eMetaOpComputeChecksum, &DlgObjectPropsStream::Checksum);
}

void MetaClassBuilder<DlgObjectPropsOwner>::Build(MetaClassDescription& description) {
    static MetaMemberDescription props{};
    static MetaOperationDescription operations[2];
    description.mFlags |= kDlgDescriptionFlags;
    ContainerMeta::SetMember(props, "mDlgObjectProps", uint32_t(offsetof(DlgObjectPropsOwner, mDlgObjectProps)), 0,
                             GetMetaClassDescription<DlgObjectProps>());
    // The record is a plain member, so reading the owner runs the record's own Serialize through
    // it before SerializeOwner asks for the settings.
    description.AddMember(&props);
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &SerializeOwner);
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish, &FinishOwner);
}
#pragma GCC diagnostic pop

const MetaObjectOperations* MetaClassBuilder<DlgObjectPropsOwner>::GetObjectOperations() {
    return &kOwnerOperations;
}
