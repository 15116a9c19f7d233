// A material's runtime property set: its tunable keys under their runtime
// names, inheriting from the runtime sets of its parent materials, with the
// per-material render-texture keys; and the lookups through the chain of
// parent and nested materials.

#include "GameEngine/render/resources/K3MaterialData.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/PropertySetStream.h"
#include "GameEngine/render/core/BlendMode.h"
#include "GameEngine/render/core/RenderTextureResolution.h"
#include "GameEngine/render/resources/K3MaterialEnumValues.h"
#include "GameEngine/render/resources/SuffixedSymbol.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <algorithm>

namespace {

// Material parents and nested materials come from content and may name
// each other: walks through them stop this deep.
constexpr int32_t kMaxMaterialDepth = 8;

// The keys BuildRuntimeProperties reads from the owner's set. Their text must match the keys
// content stores, or the fallbacks are used.
struct RuntimeKeyNames {
    Symbol mLightModel{"Material - Light Model"};
    Symbol mNormalSpace{"Material - Normal Space"};
    Symbol mBlendMode{"Material - Blend Mode"};
};

// A function-local static makes the symbols on the first call and not during static
// initialisation; later calls reuse them.
const RuntimeKeyNames& GetRuntimeKeyNames() {
    static const RuntimeKeyNames names;
    return names;
}

// The key's value (searching parents) as an enumeration integer when its
// type is the expected one or both are enumeration-compatible, the property
// sets' one rule for typed reads; the fallback otherwise.
int32_t ReadEnumKey(PropertySet& set, Symbol key, const MetaClassDescription* expected, int32_t fallback) {
    // The cast below reads an int32_t at the address found, so a type accepted here must keep its
    // integer at offset zero.
    const void* const value = set.FindKeyValueAs(key, expected, 1);
    return value ? *static_cast<const int32_t*>(value) : fallback;
}

PropertySet* GetParentSet(const PropertySet::ParentInfo& parent) {
    return parent.mhParent.IsEmpty() ? nullptr : parent.mhParent.Get();
}

} // namespace

// Mode 0 leaves the set's parents out of the search, unlike the 1 in ReadEnumKey. Material data
// held only by a parent is therefore not mistaken for this set's own, which the walks over parents
// below rely on.
K3MaterialData* K3MaterialData::FindInSet(PropertySet& set) {
    static const Symbol key(kPropertyKey);
    return set.FindKeyValueAs<K3MaterialData>(key, 0);
}

// Ties the data to the set that holds it and builds the runtime set from there. A missing object,
// record or set still reports success and changes nothing.
int32_t K3MaterialData::MetaOperation_Attach(void* object, MetaClassDescription*, MetaMemberDescription*,
                                             void* userData) {
    const auto* const record = static_cast<const PropertyValueAttachRecord*>(userData);
    auto* const data = static_cast<K3MaterialData*>(object);
    if (!data || !record || !record->mpSet)
        return eMetaOp_Succeed;
    // Must come before the build, which returns at once while mpOwner is null.
    data->mpOwner = record->mpSet;
    data->BuildRuntimeProperties();
    return eMetaOp_Succeed;
}

// Reads the enumeration settings, then, for owners flagged for it, fills the property set
// registered under mRuntimePropertiesName. It may run again: a set that exists is emptied and
// refilled in place, so handles already given out, such as those held as parents by other runtime
// sets, still lead to the current one.
void K3MaterialData::BuildRuntimeProperties() {
    if (!mpOwner)
        return;
    PropertySet& owner = *mpOwner;
    const RuntimeKeyNames& names = GetRuntimeKeyNames();
    // Read ahead of the flag test, so these settings are refreshed even for owners that get no
    // runtime set. The fallbacks of the first two are the enumerators' own defaults: -1 is the
    // default light model and 0 is tangent space.
    mRuntimeLightModel = ReadEnumKey(owner, names.mLightModel, GetMetaClassDescription<MaterialLightModelValue>(), -1);
    mRuntimeNormalSpace = ReadEnumKey(owner, names.mNormalSpace, GetMetaClassDescription<MaterialNormalSpaceValue>(), 0);
    mRuntimeBlendMode = ReadEnumKey(owner, names.mBlendMode, GetMetaClassDescription<BlendMode>(), -1);
    if (!owner.HasFlags(PropertySet::eFlag_MaterialRuntimeProperties))
        return;

    const ResourceAddress address(eResourceAddress_Locator, mRuntimePropertiesName);
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    // A set already registered under this address is taken over before a new one is considered, so
    // data objects with the same runtime name end up filling one set.
    if (mhRuntimeProperties.IsEmpty() && registry) {
        Handle<PropertySet> found;
        registry->Find(found, address);
        mhRuntimeProperties = found;
    }
    PropertySet* runtime = mhRuntimeProperties.IsEmpty() ? nullptr : mhRuntimeProperties.Get();
    if (runtime) {
        // Without this, a key whose rename has since been dropped, or a parent no longer listed,
        // would live on through the rebuild.
        runtime->ClearParents(0);
        runtime->ClearKeys(true);
    } else {
        if (!registry)
            return;
        runtime = new PropertySet();
        if (!runtime)
            return;
        runtime->SetFlags(PropertySet::eFlag_NotWrittenAsParent);
        Handle<PropertySet> created;
        // Registered under the address searched above, which lets a later build find this set
        // again instead of making a second one.
        registry->SetObject(created, address, runtime, GetMetaClassDescription<PropertySet>());
        mhRuntimeProperties = created;
    }

    // Renames the parent materials make, and their runtime sets as parents.
    Map<Symbol, Symbol, std::less<Symbol>> inherited;
    for (const PropertySet::ParentInfo& parent : owner.GetParentList()) {
        PropertySet* const parentSet = GetParentSet(parent);
        K3MaterialData* const parentData = parentSet ? FindInSet(*parentSet) : nullptr;
        // A material listed as its own parent would otherwise have its runtime set added as a
        // parent of itself.
        if (!parentData || parentData == this)
            continue;
        // Names already in the map are kept, so the earlier parent wins: if the first renames A to
        // B and the second renames A to C, A stays with B.
        parentData->CollectRuntimeProperties(inherited, true);
        if (!parentData->mhRuntimeProperties.IsEmpty())
            runtime->AddParent(parentData->mhRuntimeProperties);
    }
    // The material's own renames win over inherited ones.
    for (int32_t i = 0; i < mRuntimeProperties.GetSize(); ++i) {
        const K3MaterialRuntimeProperty& rename = mRuntimeProperties[i];
        // Taken out of the map so the last loop does not copy the same key a second time under the
        // name a parent chose.
        inherited.erase(rename.mName);
        // Parents are searched here because a material may rename a key whose value only its
        // parent holds.
        CopyRuntimeKey(*runtime, rename.mName, rename.mRuntimeName, eCopyRuntime_Overwrite | eCopyRuntime_SearchParents);
    }
    // Keys the owner does not hold itself come through the parent runtime sets.
    for (const auto& rename : inherited)
        CopyRuntimeKey(*runtime, rename.first, rename.second, eCopyRuntime_Overwrite);

    // The legacy name, when there is one, replaces the material name as the stem of the four keys
    // below. Each build gives them their starting values: empty scene and camera names, the
    // default resolution, and black with an alpha of 1.
    const Symbol base = mLegacyRenderTextureProperty.IsEmpty() ? mMaterialName : mLegacyRenderTextureProperty;
    runtime->SetKeyValue(MakeSuffixedSymbol(base, "Render Scene"), Symbol());
    runtime->SetKeyValue(MakeSuffixedSymbol(base, "Render Camera"), Symbol());
    runtime->SetKeyValue(MakeSuffixedSymbol(base, "Render Resolution"),
                         EnumRenderTextureResolution(eRenderTextureResolution_Default));
    runtime->SetKeyValue(MakeSuffixedSymbol(base, "Render Clear Color"), Color(0.0f, 0.0f, 0.0f, 1.0f));
    if (!mLegacyBlendModeRuntimeProperty.IsEmpty())
        runtime->SetKeyValue(mLegacyBlendModeRuntimeProperty, BlendMode(eBlendMode_Default));
}

// Copies one value, with its type, from the owner into the runtime set under another name. A key
// that is not found, or that has no type or no value, leaves the runtime set as it was.
void K3MaterialData::CopyRuntimeKey(PropertySet& runtime, Symbol sourceKey, Symbol targetKey, uint32_t flags) {
    if (!mpOwner)
        return;
    PropertySet* holder = nullptr;
    const int32_t mode = (flags & eCopyRuntime_SearchParents) ? 1 : 0;
    PropertySet::KeyInfo* const info = mpOwner->GetKeyInfo(sourceKey, &holder, mode);
    if (!info)
        return;
    MetaClassDescription* const type = info->mValue.GetType();
    const void* const value = info->mValue.GetValueAddress();
    if (!type || !value)
        return;
    runtime.SetKeyValue(targetKey, value, type, (flags & eCopyRuntime_Overwrite) != 0);
}

// Starts the search at depth 0. An empty Symbol means no rename was found.
Symbol K3MaterialData::GetRuntimeName(Symbol key, bool bSearchParents) const {
    return FindRuntimeName(key, bSearchParents, 0);
}

// Looks through the material's own renames, then depth first through its parents in list order,
// and takes the first name that is not empty. The binary search needs mRuntimeProperties sorted by
// mName under Symbol's operator<; in an unsorted list it can miss an entry that is there.
Symbol K3MaterialData::FindRuntimeName(Symbol key, bool bSearchParents, int32_t depth) const {
    const int32_t count = mRuntimeProperties.GetSize();
    const K3MaterialRuntimeProperty* const first = count > 0 ? &mRuntimeProperties[0] : nullptr;
    const K3MaterialRuntimeProperty* const found =
        std::lower_bound(first, first + count, key,
                         [](const K3MaterialRuntimeProperty& entry, Symbol name) { return entry.mName < name; });
    // lower_bound only gives the first entry not below the key, so equality has to be tested as
    // well. For an empty list both pointers are null and the end test prevents the read.
    if (found != first + count && found->mName == key)
        return found->mRuntimeName;
    // Depth 7 may still call depth 8, which checks its own list and stops, so eight steps up are
    // followed at most. This ends a loop such as A naming B and B naming A; the test against this
    // below catches only a material that names itself.
    if (!bSearchParents || !mpOwner || depth >= kMaxMaterialDepth)
        return Symbol();
    for (const PropertySet::ParentInfo& parent : mpOwner->GetParentList()) {
        PropertySet* const parentSet = GetParentSet(parent);
        const K3MaterialData* const parentData = parentSet ? FindInSet(*parentSet) : nullptr;
        if (!parentData || parentData == this)
            continue;
        const Symbol name = parentData->FindRuntimeName(key, true, depth + 1);
        if (!name.IsEmpty())
            return name;
    }
    return Symbol();
}

// Adds the material's own renames before those of its parents. As insert leaves an existing name
// alone, the rename met first is the one kept, which matches the order of FindRuntimeName.
void K3MaterialData::CollectRuntimeProperties(Map<Symbol, Symbol, std::less<Symbol>>& out, bool bRecursive,
                                              int32_t depth) const {
    for (int32_t i = 0; i < mRuntimeProperties.GetSize(); ++i)
        out.insert({mRuntimeProperties[i].mName, mRuntimeProperties[i].mRuntimeName});
    if (!bRecursive || !mpOwner || depth >= kMaxMaterialDepth)
        return;
    for (const PropertySet::ParentInfo& parent : mpOwner->GetParentList()) {
        PropertySet* const parentSet = GetParentSet(parent);
        const K3MaterialData* const parentData = parentSet ? FindInSet(*parentSet) : nullptr;
        if (parentData && parentData != this)
            parentData->CollectRuntimeProperties(out, true, depth + 1);
    }
}

// Gathers the runtime sets of this material and of the materials nested in its compiled entry,
// using the same entryIndex at every level. The output is a set, so a material nested along two
// paths adds its handle once.
void K3MaterialData::CollectRuntimePropertySets(Set<Handle<PropertySet>, std::less<Handle<PropertySet>>>& out,
                                                int32_t entryIndex, int32_t depth) const {
    if (!mhRuntimeProperties.IsEmpty())
        out.insert(Handle<PropertySet>(mhRuntimeProperties));
    // Comes after the insert above, so a material without an entry at this index still contributes
    // its own set.
    const K3MaterialCompiledData* const entry = GetCompiledData(entryIndex);
    if (!entry || depth >= kMaxMaterialDepth)
        return;
    for (int32_t n = 0; n < entry->mNestedMaterials.GetSize(); ++n) {
        const Handle<PropertySet>& handle = entry->mNestedMaterials[n].mhMaterial;
        PropertySet* const nested = handle.IsEmpty() ? nullptr : handle.Get();
        const K3MaterialData* const nestedData = nested ? FindInSet(*nested) : nullptr;
        if (nestedData && nestedData != this)
            nestedData->CollectRuntimePropertySets(out, entryIndex, depth + 1);
    }
}

// Searches the entry's own textures first, then the parents' entries at the same index. The result
// points into a compiled entry's texture list and is good only as long as that list is unchanged.
const K3MaterialTexture* K3MaterialData::FindTextureByName(int32_t entryIndex, Symbol textureName,
                                                           int32_t depth) const {
    // Without an entry here the search ends with null, and the parents are not asked either.
    const K3MaterialCompiledData* const entry = GetCompiledData(entryIndex);
    if (!entry)
        return nullptr;
    for (int32_t i = 0; i < entry->mTextures.GetSize(); ++i)
        if (entry->mTextures[i].mTextureName == textureName)
            return &entry->mTextures[i];
    if (!mpOwner || depth >= kMaxMaterialDepth)
        return nullptr;
    for (const PropertySet::ParentInfo& parent : mpOwner->GetParentList()) {
        PropertySet* const parentSet = GetParentSet(parent);
        const K3MaterialData* const parentData = parentSet ? FindInSet(*parentSet) : nullptr;
        if (!parentData || parentData == this)
            continue;
        if (const K3MaterialTexture* const found = parentData->FindTextureByName(entryIndex, textureName, depth + 1))
            return found;
    }
    return nullptr;
}

// A negative index stands for the material itself: the call succeeds and leaves data and outSet
// alone, so the caller must have set both to its own material beforehand. They are also unchanged
// when it returns false.
bool K3MaterialData::GetNestedMaterial(K3MaterialData*& data, PropertySet*& outSet, int32_t nestedIndex,
                                       const K3MaterialCompiledData& entry) const {
    if (nestedIndex < 0)
        return true;
    // The index comes from content: one past the list is no material.
    if (nestedIndex >= entry.mNestedMaterials.GetSize())
        return false;
    const Handle<PropertySet>& handle = entry.mNestedMaterials[nestedIndex].mhMaterial;
    PropertySet* const nested = handle.IsEmpty() ? nullptr : handle.Get();
    K3MaterialData* const nestedData = nested ? FindInSet(*nested) : nullptr;
    if (!nestedData)
        return false;
    outSet = nested;
    data = nestedData;
    return true;
}

// Returns the first pass of that type, or null if the entry or the pass is missing. Parents are
// not searched, unlike in FindTextureByName.
const K3MaterialPassData* K3MaterialData::FindPass(int32_t passType, int32_t entryIndex) const {
    const K3MaterialCompiledData* const entry = GetCompiledData(entryIndex);
    if (!entry)
        return nullptr;
    for (int32_t i = 0; i < entry->mPasses.GetSize(); ++i)
        if (entry->mPasses[i].mPassType == passType)
            return &entry->mPasses[i];
    return nullptr;
}

// The next link is read after the callback returns, so an instance must stay in the list while it
// handles OnMaterialChanged.
void K3MaterialData::NotifyInstances(uint32_t renderDirty) {
    for (K3MaterialInstanceLink* instance = mInstances.GetHead(); instance;
         instance = K3MaterialInstanceList::Next(instance))
        instance->OnMaterialChanged(renderDirty);
}

// Copies the settings only. Renames copied here reach a runtime set when BuildRuntimeProperties
// next runs.
void K3MaterialData::CopyRuntimeSettings(const K3MaterialData& other) {
    mRuntimeProperties = other.mRuntimeProperties;
    mLegacyRenderTextureProperty = other.mLegacyRenderTextureProperty;
    mLegacyBlendModeRuntimeProperty = other.mLegacyBlendModeRuntimeProperty;
}

// Takes this object's callbacks off the owner and off the nested materials. The nested part must
// precede entry.Clear(), as the entry's handles are what leads to those sets.
void K3MaterialData::Clear() {
    if (mpOwner)
        mpOwner->RemoveCallbacksOf(this, Symbol());
    for (K3MaterialCompiledData& entry : mCompiledData) {
        for (int32_t n = 0; n < entry.mNestedMaterials.GetSize(); ++n) {
            const Handle<PropertySet>& handle = entry.mNestedMaterials[n].mhMaterial;
            // Sets that are not loaded are passed over before Get is called, a test the other
            // walks over nested materials do not make.
            PropertySet* const nested = handle.IsEmpty() || !handle.IsLoaded() ? nullptr : handle.Get();
            if (!nested)
                continue;
            nested->RemoveCallbacksOf(this, Symbol());
            K3MaterialData* const nestedData = FindInSet(*nested);
            if (nestedData && nestedData != this)
                nestedData->mListeners.RemoveAllForTarget(this);
        }
        entry.Clear();
    }
}

K3MaterialData::~K3MaterialData() {
    // The head is read afresh on each turn and unlinked before its callback, so the loop does not
    // depend on a link the callback may change. Instances are told before Clear runs, while the
    // compiled entries and the owner can still be reached through the data.
    while (K3MaterialInstanceLink* const instance = mInstances.GetHead()) {
        mInstances.Remove(instance);
        instance->OnMaterialDataGone(*this);
    }
    Clear();
    mpOwner = nullptr;
}
