/*
 * Builds a style guide with its defaults, carries it through streams, and registers its type and
 * stream operations. Serialize handles the described members first and the owned classes after
 * them; on reading, a flag in the members decides whether the classes come from the earlier
 * by-value array or from the counted list that follows. Both read paths end in RepairDefault, so
 * ids and the default are settled before the read succeeds. SerializeFinish then ties each class
 * to the guide's values, and LoadDependentResources passes the request on to the classes. The
 * pointer list, the id counter and the default id are shared by these steps and must stay in
 * agreement.
 */
#include "GameEngine/acting/StyleGuide.h"

#include "GameEngine/acting/StoredCount.h"
#include "GameEngine/animation/values/TangentModes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cstddef>
#include <iterator>

namespace {

// A stored class: the blocks of its three bases and its name, at the least.
constexpr uint64_t kMinStoredClassBytes = 28;

// The looked-up value counts only when GetKeyValue reports success; otherwise the fallback is
// returned, whatever the call may have left in the local.
template <class T>
T PreferenceOr(PropertySet& preferences, const char* key, T fallback) {
    T value{};
    return preferences.GetKeyValue<T>(Symbol(key), value, 1) ? value : fallback;
}

} // namespace

StyleGuide::StyleGuide() {
    InitializeDefaultOverrides();
    // Without preferences, the values from InitializeDefaultOverrides stand. With them, each key
    // that is not found is set to the literal given here, such as 0.25 for the fade time or 30 for
    // the priority. The multiplier and validity ranges further down are set in both cases.
    if (PropertySet* const preferences = GetPreferences()) {
        SetFadeTime(PreferenceOr<float>(*preferences, "Auto-acted Animation Fade Time Default", 0.25f));
        SetPreDelay(PreferenceOr<float>(*preferences, "Auto-acted Animation Pre-delay Default", 0.0f));
        SetPostDelay(PreferenceOr<float>(*preferences, "Auto-acted Animation Post-delay Default", 0.0f));
        SetPriority(PreferenceOr<int32_t>(*preferences, "Auto-acted Animation Priority Default", 30));
        // The preference is asked for as an EnumeTangentModes, so the fallback is wrapped in the
        // same type and mVal is taken out of whichever of the two comes back.
        EnumeTangentModes flat;
        flat.mVal = kDefaultBlending;
        SetBlending(PreferenceOr<EnumeTangentModes>(*preferences, "Auto-acted Animation Blending Default", flat).mVal);
        *GetScaleRange() = PreferenceOr<TRange<float>>(*preferences, "Auto-acted Animation Scale Range Default",
                                                       TRange<float>{1.0f, 1.0f});
        *GetContributionRange() = PreferenceOr<TRange<float>>(
            *preferences, "Auto-acted Contribution Scale Range Default", TRange<float>{1.0f, 1.0f});
    }
    *GetTimeBetweenActionsMultiplierRange() = {1.0f, 1.0f};
    *GetContributionMultiplierRange() = {1.0f, 1.0f};
    *GetScaleMultiplierRange() = {1.0f, 1.0f};
    SetValidityRange(kDefaultValidityRange);
}

StyleGuide::~StyleGuide() { DeletePaletteClasses(); }

// Destroys the owned classes, so pointers handed out earlier dangle. The default id and the id
// counter are left as they are; a caller that goes on using the guide has to set them again, as
// CopyTo does.
void StyleGuide::DeletePaletteClasses() { mPaletteClassPtrs.clear(); }

// The leading :: is needed: within the class, the plain name finds this member function instead of
// the global template.
MetaClassDescription* StyleGuide::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<StyleGuide>();
}

// With three classes, indices 0 to 2 give an id, while -1 and 3 give UID::InvalidID.
int32_t StyleGuide::GetPaletteClassUID(int32_t index) const {
    return index >= 0 && index < GetPaletteClassCount() ? mPaletteClassPtrs[size_t(index)]->miUniqueID
                                                        : UID::InvalidID;
}

// ---- Stream -----------------------------------------------------------------------------------

bool StyleGuide::ConvertLegacyClasses() {
    if (mPaletteClasses.GetSize() == 0)
        return false;
    const Handle<PropertySet> values = GetOverridableValuesHandle();
    for (const ActingPaletteClass& stored : mPaletteClasses) {
        // Passing false keeps CreatePaletteClass from touching the default, which RepairDefault
        // works out later from the stored index or id.
        ActingPaletteClass* const created = CreatePaletteClass(false);
        stored.CopyInto(*created, *this, values);
        // Replaces the id drawn by CreatePaletteClass with the stored one, so that a default id
        // read from the stream still finds its class.
        created->miUniqueID = stored.miUniqueID;
    }
    // Emptied only after the loop, which reads its elements by reference.
    mPaletteClasses.Truncate(0);
    return true;
}

bool StyleGuide::RepairDefault() {
    bool repaired = false;
    // Ids come first because the default is taken from them below: a class still at id 0 would
    // otherwise pass that 0 on as the default id.
    for (const std::unique_ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        if (paletteClass->miUniqueID < 1)
            paletteClass->miUniqueID = NextID(true);
    // An index other than -1 comes from the earlier form and overrides the id. With three classes,
    // index 2 selects the third one, while index 5 falls back to the first; with no classes the id
    // stays as read.
    if (mDefPaletteClassIndex != -1) {
        if (mDefPaletteClassIndex >= 0 && mDefPaletteClassIndex < GetPaletteClassCount())
            mDefPaletteClassID = mPaletteClassPtrs[size_t(mDefPaletteClassIndex)]->miUniqueID;
        else if (!mPaletteClassPtrs.empty())
            mDefPaletteClassID = mPaletteClassPtrs.front()->miUniqueID;
        // Back to -1, so the index is translated once and a later call works from the id alone.
        mDefPaletteClassIndex = -1;
        repaired = true;
    }
    // Catches an id that matches no class. An empty guide is left alone, as there is no class to
    // point to.
    if (!mPaletteClassPtrs.empty() && !FindPaletteClassByID(mDefPaletteClassID)) {
        mDefPaletteClassID = mPaletteClassPtrs.front()->miUniqueID;
        repaired = true;
    }
    return repaired;
}

// Must be given a pointer to the StyleGuide itself and a MetaStream as the user data, since both
// are cast without a check.
int32_t StyleGuide::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* userData) {
    auto& guide = *static_cast<StyleGuide*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    const bool reading = stream.IsReading();
    if (!reading) {
        // Has to happen before the members are written, because mFlags is one of them and tells
        // the reader which form follows. The two members of the earlier form go out empty and as
        // -1.
        guide.mFlags.mFlags |= kCurrentForm;
        guide.mPaletteClasses.Truncate(0);
        guide.mDefPaletteClassIndex = -1;
    }
    int32_t result = MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed)
        return result;

    MetaClassDescription* const classType = ::GetMetaClassDescription<ActingPaletteClass>();
    bool converted = false;
    if (!reading) {
        int32_t count = guide.GetPaletteClassCount();
        // The count directly follows the members, which is where the reading branch expects it.
        stream.serialize_int32(&count);
        for (const std::unique_ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs) {
            result = PerformMetaOperation(paletteClass.get(), classType, nullptr, eMetaOpSerialize,
                                          &MetaOperation_Serialize, userData);
            if (result != eMetaOp_Succeed)
                return result;
        }
    } else if (!(guide.mFlags.mFlags & kCurrentForm)) {
        // Without the flag no counted list follows: the classes have already arrived in
        // mPaletteClasses as a member. Setting the flag afterwards makes the guide match its new
        // shape in memory.
        converted = guide.ConvertLegacyClasses();
        guide.mFlags.mFlags |= kCurrentForm;
    } else {
        int32_t count = 0;
        // The count sizes the reserve and drives the loop, so a failure here returns before either
        // uses it.
        result = SerializeStoredCount(stream, count, kMinStoredClassBytes, "style guide", "palette classes");
        if (result != eMetaOp_Succeed)
            return result;
        // Classes are appended to whatever the guide already holds, hence the current size in the
        // sum.
        guide.mPaletteClassPtrs.reserve(guide.mPaletteClassPtrs.size() + size_t(count));
        // The ids drawn while making the classes are given back: theirs come
        // from the stream.
        const int32_t nextID = guide.miNextUniqueID;
        for (int32_t i = 0; i < count; ++i) {
            result = PerformMetaOperation(guide.CreatePaletteClass(false), classType, nullptr, eMetaOpSerialize,
                                          &MetaOperation_Serialize, userData);
            if (result != eMetaOp_Succeed) {
                // The counter is put back on failure too; the classes made so far, including the
                // one that failed, stay in the list.
                guide.miNextUniqueID = nextID;
                return result;
            }
        }
        // Must precede RepairDefault, which may draw from this counter for classes whose stored id
        // is below 1.
        guide.miNextUniqueID = nextID;
    }
    // Writing the count reports nothing by itself, so the stream's error state is checked once at
    // the end.
    if (!reading)
        return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    // RepairDefault stands first on purpose: with the operands swapped, a converted guide would
    // short-circuit the test and skip the repair.
    if (guide.RepairDefault() || converted)
        stream.SetFlags(MetaStream::eStreamFlag_Converted);
    return eMetaOp_Succeed;
}

int32_t StyleGuide::SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto& guide = *static_cast<StyleGuide*>(object);
    // The cast moves the pointer to the base's part of the guide. The parameter is a void*, so
    // passing the guide itself would hand over the address of the whole object. This result is the
    // one returned; those of the classes are not collected.
    const int32_t result = ActingOverridablePropOwner::SerializeFinish(
        static_cast<ActingOverridablePropOwner*>(&guide), nullptr, nullptr, userData);
    MetaClassDescription* const classType = ::GetMetaClassDescription<ActingPaletteClass>();
    const Handle<PropertySet> values = guide.GetOverridableValuesHandle();
    for (const std::unique_ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs) {
        PerformMetaOperation(paletteClass.get(), classType, nullptr, eMetaOpSerializeFinish,
                             &MetaOperation_SerializeFinish, userData);
        paletteClass->SetOverrideParent(values);
    }
    return result;
}

int32_t StyleGuide::LoadDependentResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    const auto& guide = *static_cast<const StyleGuide*>(object);
    MetaClassDescription* const classType = ::GetMetaClassDescription<ActingPaletteClass>();
    bool allLoaded = true;
    // The &= does not short-circuit, so each class is asked to load even after one has failed, and
    // one failure makes the whole result a failure. A guide without classes succeeds.
    for (const std::unique_ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs)
        allLoaded &= PerformMetaOperationDefault(paletteClass.get(), classType, nullptr,
                                                 eMetaOpLoadDependentResources, userData) == eMetaOp_Succeed;
    return allLoaded ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- Description ------------------------------------------------------------------------------

const MetaObjectOperations* MetaClassBuilder<StyleGuide>::GetObjectOperations() {
    using G = StyleGuide;
    return &MetaDetail::ConcreteCastOps<G, &G::GetMetaClassDescription, &G::GetConcreteObject>::kTable;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<StyleGuide>::Build(MetaClassDescription& description) {
    using G = StyleGuide;
    // Static, because the description goes on using these entries after the call.
    static MetaOperationDescription operations[3]{};
    static MetaMemberDescription members[7];
    // Offsets of the bases, measured without running the constructor (it
    // needs the descriptions being built).
    alignas(G) static unsigned char storage[sizeof(G)];
    // No guide is ever constructed in the storage, so the probe serves for address arithmetic
    // only; reading a member or making a virtual call through it would be invalid.
    const G* const probe = reinterpret_cast<const G*>(storage);
    // mPaletteClassPtrs has no row, because Serialize writes and reads those classes itself. A row
    // added here needs a larger members array, which the assertion below enforces.
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_UID::Generator", ContainerMeta::OffsetWithin(probe, static_cast<const UID::Generator*>(probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<UID::Generator>()},
        {"Baseclass_ActingOverridablePropOwner",
         ContainerMeta::OffsetWithin(probe, static_cast<const ActingOverridablePropOwner*>(probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<ActingOverridablePropOwner>()},
        {"mDefPaletteClassID", META_MEMBER_OFFSET(G, mDefPaletteClassID), 0, GetMetaClassDescription<int32_t>()},
        {"mbGeneratesLookAts", META_MEMBER_OFFSET(G, mbGeneratesLookAts), 0, GetMetaClassDescription<bool>()},
        {"mFlags", META_MEMBER_OFFSET(G, mFlags), 0, GetMetaClassDescription<Flags>()},
        {"mPaletteClasses", META_MEMBER_OFFSET(G, mPaletteClasses), MemberFlag_Tagged,
         GetMetaClassDescription<DCArray<ActingPaletteClass>>()},
        {"mDefPaletteClassIndex", META_MEMBER_OFFSET(G, mDefPaletteClassIndex), MemberFlag_Tagged,
         GetMetaClassDescription<int32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = G::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &G::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish, &G::SerializeFinish);
    ContainerMeta::Install(description, operations[2], eMetaOpLoadDependentResources, &G::LoadDependentResources);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
