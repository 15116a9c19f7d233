/*
 * Stores and loads an optional array of names through the meta system. Build installs two
 * operations: one serialises the loader, taking the direction from the stream, and the other drops
 * its array. Reading and writing must keep the same order of bool, type Symbol and array, since
 * each part decides whether and how the next is read.
 */
#include "GameEngine/containers/DependencyLoader.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

namespace {

constexpr const char* kDependenciesWhat = "dependencies";
// The answer of a read that could not make its object.
constexpr int32_t kOutOfMemory = 3;

using Loader = DependencyLoader<1>;

MetaClassDescription* NamesType() { return GetMetaClassDescription<DCArray<String>>(); }

int32_t SerializeNames(DCArray<String>* names, MetaClassDescription* type, MetaStream* stream) {
    return PerformMetaOperation(names, type, nullptr, eMetaOpSerialize, MetaOperation_Serialize, stream);
}

int32_t WriteNames(const Loader& loader, MetaStream* stream) {
    DCArray<String>* const names = loader.GetResourceNames();
    bool held = names != nullptr;
    stream->serialize_bool(&held);
    if (!held)
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    Symbol typeName = NamesType()->GetTypeSymbol();
    stream->serialize_Symbol(&typeName);
    // The array's own result is returned only when the stream is free of errors; a stream error
    // turns even a success into a failure.
    const int32_t result = SerializeNames(names, NamesType(), stream);
    return stream->HasError() ? eMetaOp_Fail : result;
}

// The stored type must be the array of names itself: anything else is
// refused before an object of it is made.
int32_t ReadNames(Loader& loader, MetaStream* stream) {
    bool held = false;
    stream->serialize_bool(&held);
    if (stream->HasError())
        return eMetaOp_Fail;
    // The old array goes only once the flag has been read, so a failure before this point leaves
    // the loader as it was. Any later failure leaves it empty.
    loader.Release();
    if (!held)
        return eMetaOp_Succeed;
    Symbol typeName;
    stream->serialize_Symbol(&typeName);
    if (stream->HasError())
        return eMetaOp_Fail;
    MetaClassDescription* const type = FindMetaClassDescription(typeName);
    if (!type)
        return stream->RefuseRead(kDependenciesWhat, "the array type is not known");
    if (!type->IsDerivedFrom(NamesType()))
        return stream->RefuseRead(kDependenciesWhat, "%s is not an array of names", type->mpTypeInfoName);
    auto* const names = static_cast<DCArray<String>*>(type->New());
    if (!names)
        return kOutOfMemory;
    const int32_t result = SerializeNames(names, type, stream);
    if (result != eMetaOp_Succeed || stream->HasError()) {
        // The loader does not own the new array yet, so a failed read has to delete it here,
        // through the same type that made it.
        type->Delete(names);
        return result != eMetaOp_Succeed ? result : eMetaOp_Fail;
    }
    // Ownership passes to the loader, which was emptied above, so nothing is released by this
    // call.
    loader.SetResourceNames(names);
    return eMetaOp_Succeed;
}

int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const loader = static_cast<Loader*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    if (!loader || !stream)
        return eMetaOp_Fail;
    return stream->IsReading() ? ReadNames(*loader, stream) : WriteNames(*loader, stream);
}

// A null object counts as success here, as there is nothing to drop, whereas Serialize fails on
// one.
int32_t ReleaseNames(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    if (object)
        static_cast<Loader*>(object)->Release();
    return eMetaOp_Succeed;
}

} // namespace

void MetaClassBuilder<DependencyLoader<1>>::Build(MetaClassDescription& description) {
    // Static storage keeps both operation records alive after Build returns.
    static MetaOperationDescription operations[2];
    description.mFlags |= kLoaderFlags;
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpFiftyNine, &ReleaseNames);
    // Known by its Symbol before the first file names it.
    NamesType();
}
