/*
 * Gives a container whose element type is unknown to the caller index iteration, edits that
 * notify, filling from comma-separated text, whole-container operations and conversion into
 * another container. Iteration keeps a heap-allocated counter and reads elements through the
 * virtual accessors, so derived classes supply the storage. Text filling and conversion build
 * temporaries of the destination's types first and pass those to the insert. The base
 * description's Build registers the script reference, collection and checksum operations.
 * Conversion is offered as a service, available between InstallContainerServices and
 * RemoveContainerServices.
 */
#include "GameEngine/containers/ContainerInterface.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"

#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// Kept in the state as pRelease, so whoever ends an iteration can free the counter without knowing
// which heap it came from. It must match the allocation in BeginIteration.
void ReleaseIndexState(void* state) { EngineHeap::Free(state); }

// Dereferences without a test; callers check pState first, because it is null after a failed
// allocation.
int32_t& IndexOf(ContainerIterationState& state) { return *static_cast<int32_t*>(state.pState); }

} // namespace

ContainerInterface::~ContainerInterface() {
    // The derived part is already destroyed here, so the script service can use the pointer to
    // identify the container but cannot reach its elements through virtual calls.
    if (mbScriptObject) {
        if (ContainerScriptService* const script = Service<ContainerScriptService>::Get())
            script->UnbindScriptObject(this);
    }
    mModifiedCallbacks.Clear();
}

// Binding a script object to a container marks it; unbinding clears the mark.
struct ContainerScriptReference {
    // The object pointer is cast straight from void, so it must be the address of the
    // ContainerInterface part. The mark is a flag and not a count: one Remove clears it however
    // many Adds came before.
    static int32_t Add(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        static_cast<ContainerInterface*>(object)->mbScriptObject = true;
        return 1;
    }
    static int32_t Remove(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        static_cast<ContainerInterface*>(object)->mbScriptObject = false;
        return 1;
    }
};

// Overwrites both fields without releasing what they held, so a state already in use goes through
// RestartIteration instead. If the allocation fails both fields end up null, and there is nothing
// for the caller to release.
void ContainerInterface::BeginIteration(ContainerIterationState& state) {
    auto* index = static_cast<int32_t*>(EngineHeap::Alloc(sizeof(int32_t), 16));
    if (index)
        *index = 0;
    state.pState = index;
    state.pRelease = index ? &ReleaseIndexState : nullptr;
}

void ContainerInterface::RestartIteration(ContainerIterationState& state) {
    if (state.pRelease && state.pState)
        state.pRelease(state.pState);
    // Cleared before the virtual BeginIteration runs, so the released counter cannot be reached or
    // freed a second time through this state.
    state.pState = nullptr;
    state.pRelease = nullptr;
    BeginIteration(state);
}

// A state whose allocation failed counts as finished.
bool ContainerInterface::IsIterationDone(ContainerIterationState& state) {
    // The element count is read on each call, so a container that shrinks during iteration ends it
    // earlier. An empty container is done at once, since 0 >= 0.
    return !state.pState || IndexOf(state) >= GetNumElements();
}

bool ContainerInterface::AdvanceIteration(ContainerIterationState& state) {
    if (!state.pState)
        return false;
    // Steps first and tests afterwards. With 3 elements, successive calls give true, true, false
    // and leave the index at 3. The first element therefore has to be visited before the first
    // call, after IsIterationDone has ruled out an empty container.
    return ++IndexOf(state) < GetNumElements();
}

String ContainerInterface::GetIteratedElementName(ContainerIterationState& state) {
    return state.pState ? GetElementName(IndexOf(state)) : String();
}

void* ContainerInterface::GetIteratedElement(ContainerIterationState& state) {
    return state.pState ? GetElement(IndexOf(state)) : nullptr;
}

void* ContainerInterface::GetIteratedKey(ContainerIterationState& state) {
    return state.pState ? GetKey(IndexOf(state)) : nullptr;
}

bool ContainerInterface::HasKeys() const { return false; }

void* ContainerInterface::GetKey(int32_t) { return nullptr; }

MetaClassDescription* ContainerInterface::GetKeyClassDescription() const { return nullptr; }

bool ContainerInterface::AlwaysTrue() const { return true; }

bool ContainerInterface::DoSetNumElements(int32_t) { return false; }

// A container that keeps this default ignores clearing; RemoveAllElements allows for that by
// removing whatever is left.
void ContainerInterface::DoClearElements() {}

bool ContainerInterface::SetNumElements(int32_t count) {
    const bool resized = DoSetNumElements(count);
    if (resized)
        NotifyModified();
    return resized;
}

void ContainerInterface::ClearElements() {
    DoClearElements();
    NotifyModified();
}

// Like the clear, insert and set wrappers, this notifies whatever the operation did, since it
// returns no result. A callback cannot take the call as proof that the contents changed.
void ContainerInterface::RemoveElement(int32_t index) {
    DoRemoveElement(index);
    NotifyModified();
}

void ContainerInterface::InsertElement(int32_t index, const void* pKey, const void* pValue,
                                       MetaClassDescription* pValueDescription) {
    DoInsertElement(index, pKey, pValue, pValueDescription);
    NotifyModified();
}

void ContainerInterface::SetElement(int32_t index, const void* pKey, const void* pValue,
                                    MetaClassDescription* pValueDescription) {
    DoSetElement(index, pKey, pValue, pValueDescription);
    NotifyModified();
}

void ContainerInterface::NotifyModified() {
    if (mModifiedCallbacks.IsEmpty())
        return;
    // Callbacks receive the address of this local pointer, not the container's own address, so the
    // argument is valid only while the call runs.
    ContainerInterface* self = this;
    mModifiedCallbacks.Call(&self, GetSharedPtrDescription());
}

String ContainerInterface::FormatIndexName(int32_t index) {
    // The longest int32 text, "-2147483648", needs 11 characters and a terminator, which fits.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", index);
    return String(text);
}

// ---- Text conversion --------------------------------------------------------

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The comma-separated pieces of text, without surrounding blanks. An empty
// text has no pieces.
std::vector<String> SplitAtCommas(const String& text) {
    std::vector<String> pieces;
    if (text.empty())
        return pieces;
    // Empty pieces are kept: " a, b,,c" gives "a", "b", "" and "c", and "a," gives "a" and "". A
    // text of blanks alone gives one empty piece, unlike an empty text.
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const size_t stop = comma == String::npos ? text.size() : comma;
        size_t first = start;
        size_t last = stop;
        // Both loops stop when the bounds meet, so an all-blank piece becomes empty without
        // reading outside it.
        while (first < last && IsBlank(text[first]))
            ++first;
        while (last > first && IsBlank(text[last - 1]))
            --last;
        pieces.emplace_back(text.data() + first, last - first);
        if (comma == String::npos)
            return pieces;
        start = comma + 1;
    }
}

// Owns temporary objects of one described type.
class TemporaryObjects {
public:
    // The type may be null as long as Add is not called, because the destructor uses it only for
    // recorded objects. Empty text and conversions that need no temporary key rely on this.
    explicit TemporaryObjects(MetaClassDescription* type) : mpType(type) {}
    ~TemporaryObjects() {
        for (void* object : mObjects)
            mpType->Delete(object);
    }
    // A copy would delete the same objects a second time.
    TemporaryObjects(const TemporaryObjects&) = delete;
    TemporaryObjects& operator=(const TemporaryObjects&) = delete;

    // The returned object stays owned by this holder. A failed New is not recorded, so Objects
    // holds no null pointers.
    void* Add() {
        void* object = mpType->New();
        if (object)
            mObjects.push_back(object);
        return object;
    }
    const std::vector<void*>& Objects() const { return mObjects; }

private:
    MetaClassDescription* mpType;
    std::vector<void*> mObjects;
};

// Empties the container, by removing the first element where clearing does
// nothing (lists, deques).
void RemoveAllElements(ContainerInterface* container) {
    // Uses the Do operations so that callbacks do not run for each removal. The count is read once
    // after clearing, which bounds the loop even if a container ignores DoRemoveElement.
    container->DoClearElements();
    for (int32_t count = container->GetNumElements(); count > 0; --count)
        container->DoRemoveElement(0);
}

} // namespace

int32_t ContainerInterface::SetFromDelimitedText(ContainerInterface* container, MetaClassDescription*,
                                                 MetaMemberDescription*, const String& text) {
    if (!container)
        return 0;
    if (container->HasKeys())
        return 1;
    const std::vector<String> pieces = SplitAtCommas(text);
    MetaClassDescription* const elementType = container->GetElementClassDescription();
    // Empty text needs no element type: it empties the container and succeeds.
    if (!pieces.empty() && !elementType)
        return 0;
    TemporaryObjects values(elementType);
    if (!pieces.empty()) {
        const MetaOperation fromString = elementType->GetOperation(eMetaOpFromString);
        if (!fromString)
            return 0;
        for (const String& piece : pieces) {
            void* value = values.Add();
            // The operation takes a non-const record, so it gets a copy and the list of pieces
            // stays untouched.
            String source = piece;
            if (!value || fromString(value, elementType, nullptr, &source) != 1)
                return 0;
        }
    }
    // The container is first changed here, once all pieces have been converted; the failure
    // returns above leave it as it was.
    RemoveAllElements(container);
    int32_t index = 0;
    // The temporaries are deleted on return, so an insert has to copy the value and must not keep
    // its address.
    for (void* value : values.Objects())
        container->DoInsertElement(index++, nullptr, value, elementType);
    container->NotifyModified();
    // Detects a container that did not take all the values: 3 pieces but 2 stored elements answers
    // 0. In that case the old contents are already gone and the callbacks have run.
    return container->GetNumElements() == index ? 1 : 0;
}

// ---- Type description ---------------------------------------------------------

namespace {


// Visits every element through the index iteration.
template <class Visit>
void ForEachElement(ContainerInterface* container, Visit&& visit) {
    if (container->GetNumElements() <= 0)
        return;
    ContainerIterationState state;
    container->BeginIteration(state);
    if (!container->IsIterationDone(state)) {
        // The body runs before advancing because AdvanceIteration steps before it tests; a plain
        // while loop on it would skip element 0.
        do {
            visit(container->GetIteratedElement(state));
        } while (container->AdvanceIteration(state));
    }
    if (state.pRelease && state.pState)
        state.pRelease(state.pState);
}

int32_t CollectObjects(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    auto* container = static_cast<ContainerInterface*>(object);
    MetaClassDescription* const elementType = container->GetElementClassDescription();
    if (!elementType)
        return 1;
    // Looked up once for the whole container, since all elements share one described type.
    const MetaOperation collect =
        ContainerMeta::ElementOperation(elementType, eMetaOpCollectObjects, &MetaOperation_CollectObjects);
    ForEachElement(container, [&](void* element) {
        if (element)
            collect(element, elementType, nullptr, record);
    });
    return 1;
}

// Folds the first four bytes of each element's storage (fewer for smaller
// elements) into the running CRC.
int32_t ComputeChecksum(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* container = static_cast<ContainerInterface*>(object);
    auto* record = static_cast<MetaComputeChecksumRecord*>(userData);
    MetaClassDescription* const elementType = container->GetElementClassDescription();
    // Limits the read to the element's own storage: a 1-byte element adds 1 byte, a 12-byte one
    // adds 4. An unknown type counts as 4. Each result seeds the next, so the checksum depends on
    // element order.
    const size_t bytes = elementType && elementType->mClassSize < 4 ? elementType->mClassSize : 4;
    ForEachElement(container, [&](void* element) {
        if (element)
            record->mCrc = Crc32(record->mCrc, element, bytes);
    });
    return 1;
}

// The base is abstract, so its description cannot create or construct an object. Deleting and
// destroying do work, as the virtual destructor reaches the real container.
void* NewNothing() { return nullptr; }
void DeleteContainer(void* object) {
    if (object)
        MetaClassBuilder<ContainerInterface>::DeleteObject(static_cast<ContainerInterface*>(object));
}
void* ConstructNothing(void* address) { return address; }
void CopyConstructNothing(void*, const void*) {}
void DestroyContainer(void* object) {
    if (object)
        static_cast<ContainerInterface*>(object)->~ContainerInterface();
}

const MetaObjectOperations kContainerObjectOperations = {
    &NewNothing, &DeleteContainer, &ConstructNothing, &CopyConstructNothing, &DestroyContainer, nullptr,
};

MetaOperationDescription sAddScriptReference;
MetaOperationDescription sRemoveScriptReference;
MetaOperationDescription sCollectObjects;
MetaOperationDescription sComputeChecksum;

} // namespace

void MetaClassBuilder<ContainerInterface>::Build(MetaClassDescription& description) {
    ContainerMeta::Install(description, sAddScriptReference, eMetaOpAddScriptReference,
                           &ContainerScriptReference::Add);
    ContainerMeta::Install(description, sRemoveScriptReference, eMetaOpRemoveScriptReference,
                           &ContainerScriptReference::Remove);
    ContainerMeta::Install(description, sCollectObjects, eMetaOpCollectObjects, &CollectObjects);
    ContainerMeta::Install(description, sComputeChecksum, eMetaOpComputeChecksum, &ComputeChecksum);
}

const MetaObjectOperations* MetaClassBuilder<ContainerInterface>::GetObjectOperations() {
    return &kContainerObjectOperations;
}

void MetaClassBuilder<ContainerInterface>::DeleteObject(ContainerInterface* object) {
    // Containers made by New are engine-heap blocks.
    object->~ContainerInterface();
    // Frees the address it was given, so the ContainerInterface part must lie at the start of the
    // heap block.
    EngineHeap::Free(object);
}

// ---- Conversion between containers ---------------------------------------------

namespace {

// A new object of the destination type converted from the source (left
// default when the conversion does not apply); null when none can be made.
void* NewConverted(TemporaryObjects& temporaries, MetaClassDescription* type, const void* source,
                   MetaClassDescription* sourceType) {
    // The object belongs to the temporaries holder and is valid only as long as that lives. The
    // conversion's result is not looked at.
    void* object = temporaries.Add();
    if (!object)
        return nullptr;
    MetaConvertFromRecord record{source, sourceType};
    PerformMetaOperation(object, type, nullptr, eMetaOpConvertFrom, &MetaOperation_ConvertFrom, &record);
    return object;
}

bool ConvertContainers(void* destination, MetaClassDescription* destinationType, const void* source,
                       MetaClassDescription* sourceType) {
    MetaClassDescription* const base = GetMetaClassDescription<ContainerInterface>();
    // The cast finds the ContainerInterface part inside each object. If either has none, the
    // function answers false before anything is changed.
    auto* to = static_cast<ContainerInterface*>(destinationType->CastToBase(destination, base));
    auto* from = static_cast<ContainerInterface*>(sourceType->CastToBase(source, base));
    if (!to || !from)
        return false;
    MetaClassDescription* const toValueType = to->GetElementClassDescription();
    MetaClassDescription* const fromValueType = from->GetElementClassDescription();
    MetaClassDescription* const toKeyType = to->GetKeyClassDescription();
    MetaClassDescription* const fromKeyType = from->GetKeyClassDescription();
    const int32_t count = from->GetNumElements();
    for (int32_t i = 0; i < count; ++i) {
        // Declared inside the loop so each element's temporaries are deleted before the next one,
        // which keeps at most one key and one value alive.
        TemporaryObjects keys(toKeyType);
        TemporaryObjects values(toValueType);
        const void* key = from->GetKey(i);
        // With equal key types the source's own key is passed on directly, and an unkeyed
        // destination needs none. Only differing key types call for a converted temporary.
        if (from->HasKeys() && to->HasKeys() && toKeyType != fromKeyType) {
            key = toKeyType ? NewConverted(keys, toKeyType, key, fromKeyType) : nullptr;
        } else if (!from->HasKeys() && to->HasKeys()) {
            // An unkeyed source supplies its positions as keys: the second element of an array
            // gets key 1, converted from int32 to the destination's key type.
            int32_t index = i;
            key = toKeyType ? NewConverted(keys, toKeyType, &index, GetMetaClassDescription<int32_t>()) : nullptr;
        }
        const void* value = from->GetElement(i);
        if (toValueType != fromValueType)
            value = toValueType && value ? NewConverted(values, toValueType, value, fromValueType) : nullptr;
        // Without memory for a temporary the element is left out.
        if (!value || (to->HasKeys() && !key))
            continue;
        // The notifying wrapper is used, so the destination's callbacks run once per inserted
        // element, not once for the whole conversion. The destination is not emptied beforehand.
        to->InsertElement(i, key, value, toValueType);
    }
    return true;
}

class ContainerLayerServices final : public MetaContainerService {
public:
    bool ConvertContainers(void* destination, MetaClassDescription* destinationType, const void* source,
                           MetaClassDescription* sourceType) override {
        // The leading :: selects the free function; without it the call would find this member
        // again and recurse without end.
        return ::ConvertContainers(destination, destinationType, source, sourceType);
    }
};

ContainerLayerServices gContainerLayerServices;

} // namespace

void InstallContainerServices() { Service<MetaContainerService>::Install(gContainerLayerServices); }

void RemoveContainerServices() { Service<MetaContainerService>::Remove(gContainerLayerServices); }
