#pragma once

// Meta operations: numbered generic actions on described objects, the lookup
// and installation rules, and the member-by-member defaults of the
// reflection core (serialisation with version tolerance, conversion,
// equivalence, checksums).
//
// Operation functions take (object, description, member or null, user data)
// and return 1 done, 0 failed, 2 not handled. A type's own function for an id
// wins over the caller's default.

#include "GameEngine/core/Service.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>
#include <set>

class HandleObjectInfo;
class MetaStream;
class String;

enum MetaOpId : int32_t {
    eMetaOpChorePlayback = 2,          // chore playback hook (record of the chore code)
    eMetaOpChoreValue = 3,             // chore and animation value hook
    eMetaOpFour = 4,                   // installed by several types, never requested here
    eMetaOpConvertFrom = 6,
    eMetaOpCreateAnimationMixer = 7,
    eMetaOpEight = 8,                  // one render caller
    eMetaOpEquivalence = 9,
    eMetaOpFromString = 10,
    eMetaOpChoreFloatQuery = 11,       // out float
    eMetaOpInterpolate = 12,
    eMetaOpLoadDependentResources = 13,
    eMetaOpFourteen = 14,
    eMetaOpComputeChecksum = 15,
    eMetaOpSixteen = 16,
    eMetaOpAddScriptReference = 18,
    eMetaOpRemoveScriptReference = 19,
    eMetaOpGetVersionInfo = 21,
    eMetaOpSetObjectName = 22,
    eMetaOpToString = 23,
    eMetaOpGetObjectName = 24,
    eMetaOpLoadObject = 25,
    eMetaOpCollectObjects = 28,
    eMetaOpTwentyNine = 29,
    eMetaOpThirty = 30,
    eMetaOpDialogMemberPass = 31,
    eMetaOpThirtySix = 36,
    eMetaOpComparison = 41,
    eMetaOpArithmetic = 42,
    eMetaOpCreateComputedValue = 48,
    eMetaOpFloatPass = 54,             // pointer to a float, forwarded by containers
    eMetaOpFiftyNine = 59,
    eMetaOpCollectResources = 62,    // MetaCollectResourcesRecord
    eMetaOpSaveObject = 68,
    eMetaOpSixtyNine = 69,
    eMetaOpCopyResource = 70,
    eMetaOpDeleteFromLocation = 71,
    eMetaOpAttachToHandle = 72,
    eMetaOpDetachFromHandle = 73,
    eMetaOpSerialize = 74,
    eMetaOpSerializeFinish = 75,
    eMetaOpDestroy = 76,
    eMetaOpRenderIntegerQuery = 77,    // out 32-bit integer
    eMetaOpPropertyValueHook79 = 79,
    eMetaOpPropertyValueHook80 = 80,
};

// ---- Records of the generic defaults --------------------------------------

struct MetaEquivalenceRecord {
    bool mbEqual;
    const void* mpOther;
};

struct MetaConvertFromRecord {
    const void* mpFromObject;
    MetaClassDescription* mpFromObjDescription;
};

struct MetaComputeChecksumRecord {
    uint32_t mCrc;
    bool mbReport;
};

// Comparison (41): the three answers for object versus mpOther. A type
// without the operation leaves them as the caller set them.
struct MetaComparisonRecord {
    bool mbEqual;
    bool mbGreater;
    bool mbLess;
    const void* mpOther;
};

// Arithmetic (42): mpResult = object <kind> mpOther.
enum MetaArithmeticKind : int32_t {
    eMetaArithmetic_Add = 0,
    eMetaArithmetic_Subtract = 1,
    eMetaArithmetic_Multiply = 2,
    eMetaArithmetic_Maximum = 3,
    eMetaArithmetic_Minimum = 4,
};
struct MetaArithmeticRecord {
    int32_t mKind;
    const void* mpOther;
    void* mpResult;   // may be the object itself
};

// Interpolate (12): the object moves toward mpTarget by mT, in place
// (0 keeps it, 1 reaches the target).
struct MetaInterpolateRecord {
    float mT;
    const void* mpTarget;
};

struct MetaCreateAnimationMixerRecord {
    void* mpContext;
    void* mpMixer;    // out; starts null
};

// Collection request of CollectObjects (28): every sub-object deriving from
// the wanted type is handed to the callback with the output.
struct MetaCollectObjectsRecord {
    MetaClassDescription* mpTypeToCollect;
    void* mpOutput;
    void (*mpAddObject)(void* output, void* object, MetaClassDescription* description);
};

// Resource collection (62): the records of the resources an object refers
// to, each once. Types without the operation add nothing.
struct MetaCollectResourcesRecord {
    std::set<HandleObjectInfo*> mInfos;
};

// One entry of a type's serialize table; closed by an entry with a null mpSerialize.
struct MetaSerializeTableEntry {
    MetaOperation mpSerialize;
    MetaOperation mpSerializeFinish;
    MetaMemberDescription* mpMember;
};

// ---- Lookup and dispatch ---------------------------------------------------

// The type's function for `id`, else `defaultFn`; with neither, 2.
int32_t PerformMetaOperation(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             int32_t id, MetaOperation defaultFn, void* userData);
// Every member's type function (else the default) on the member; true when no
// call returned 0. All members are visited.
bool PerformMetaOperationOnMembers(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   int32_t id, MetaOperation defaultFn, void* userData);
// Serialize, then SerializeFinish when Serialize returned 1.
int32_t MetaSerializeFull(MetaStream* stream, void* object, MetaClassDescription* description);
// Operation 7 with no object; the new mixer or null.
void* CreateAnimationMixerForType(MetaClassDescription* description, void* context);
// The String type's ToString, or failure (output unchanged).
int32_t MetaToString(String* value, String* out);

// The default a caller passes for an id when the type has none (see the
// table in MetaOperations.cpp). Later subsystems plug in the defaults that
// need their code (loading, saving, resource copies, handle attachment);
// until then those ids answer 0.
MetaOperation GetDefaultMetaOperation(int32_t id);
// Replaces the default of an id; returns the previous one.
MetaOperation SetDefaultMetaOperation(int32_t id, MetaOperation fn);
// PerformMetaOperation with GetDefaultMetaOperation(id).
int32_t PerformMetaOperationDefault(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    int32_t id, void* userData);

// ---- Trivial handlers ------------------------------------------------------

int32_t MetaOperation_ReturnFailure(void*, MetaClassDescription*, MetaMemberDescription*, void*);
int32_t MetaOperationNotHandled(void*, MetaClassDescription*, MetaMemberDescription*, void*);
int32_t MetaOpSkip(void*, MetaClassDescription*, MetaMemberDescription*, void*);
int32_t MetaOpSucceedNoOp(void*, MetaClassDescription*, MetaMemberDescription*, void*);
int32_t MetaOperation_Unsupported(void*, MetaClassDescription*, MetaMemberDescription*, void*);
int32_t MetaOpReturnSuccess(void*, MetaClassDescription*, MetaMemberDescription*, void*);

// ---- Generic defaults ------------------------------------------------------

int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* stream);
int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* stream);
int32_t MetaOperation_ConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* record);
int32_t MetaOpEquivalenceDefault(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* record);
int32_t MetaOperation_ComputeChecksum(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* record);
int32_t MetaOperation_FromStringDefault(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* source);
// The display name of an object whose type names nothing: writes
// kDefaultObjectDisplayName into the String and answers 0.
inline constexpr const char* kDefaultObjectDisplayName = "Object";
int32_t MetaOperation_GetObjectNameDefault(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                           void* out);
int32_t MetaOperation_ChoreFloatQueryDefault(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* outFloat);
int32_t MetaOperation_CollectObjects(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* record);
int32_t MetaOperation_DialogMemberPass(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* record);
int32_t MetaOperation_ComparisonDefault(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* record);
int32_t MetaOperation_ArithmeticDefault(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* record);
int32_t MetaOperation_DestroyDefault(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData);
int32_t MetaOperation_RenderIntegerQueryDefault(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* outInt);

// ---- Services of the version records and the containers --------------------

// The stored layout of one member as a version record keeps it.
struct MetaStoredMember {
    const char* mpName;
    uint64_t mTypeSymbolCrc;
    uint32_t mSize;
    bool mbBlocked;
    const void* mpRecord;   // the version record's own member record, for missing-member handlers
};

// A type's stored layout, read through the services below.
class MetaStoredLayout {
public:
    virtual uint32_t GetMemberCount() const = 0;
    virtual MetaStoredMember GetMember(uint32_t index) const = 0;
protected:
    ~MetaStoredLayout() = default;
};

// Where the serializer finds the stored layout of a type whose version
// differs from the running one. The stream layer installs the version record
// files (RetrieveCompiledVersionInfo through its reader); tests install
// layouts of their own. Not installed: no stored layout is found, and such a
// read fails.
class MetaStoredLayoutService {
public:
    static constexpr const char* kServiceName = "MetaStoredLayoutService";

    // The stored layout of (type symbol, version CRC); null when not found.
    virtual const MetaStoredLayout* RetrieveStoredLayout(uint64_t typeSymbolCrc, uint32_t versionCrc) = 0;

protected:
    ~MetaStoredLayoutService() = default;
};

// The layout CRC a version record built from the members now would have
// (nothing is cached): CRC-32 of the blocked word, then per serialisable
// member its name, type symbol and blocked byte. 0 for a type that is not
// serialised.
uint32_t ComputeMetaLayoutCrc(const MetaClassDescription* description);
// Version CRC of the running type: that of its version record, built on first
// use; 0 when no record can be made.
uint32_t GetMetaVersionCrc(MetaClassDescription* description);

// Conversion between two containers (rule 1 of ConvertFrom), installed by the
// container layer. Not installed: containers do not convert.
class MetaContainerService {
public:
    static constexpr const char* kServiceName = "MetaContainerService";

    // True when both are containers and it converted.
    virtual bool ConvertContainers(void* destination, MetaClassDescription* destinationType, const void* source,
                                   MetaClassDescription* sourceType) = 0;

protected:
    ~MetaContainerService() = default;
};
