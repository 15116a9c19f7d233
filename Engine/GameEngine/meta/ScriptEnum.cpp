/*
 * Turns a script's list of allowed texts into a run-time type whose objects are plain Strings.
 * Operations pass down a chain: a declared type forwards to ScriptEnum, and ScriptEnum forwards
 * equality and text conversion to String. Declare builds the description from zeroed heap records,
 * hangs the allowed texts on its single member and inserts it into the registry last. GetValues
 * later walks that same list to give the texts back.
 */
#include "GameEngine/meta/ScriptEnum.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/Symbol.h"

#include <cstring>

namespace {

constexpr uint32_t kScriptEnumFlags = 0x860c;
constexpr uint32_t kValueMemberFlags = MemberFlag_NamedValues | MemberFlag_RuntimeCreated;
constexpr const char* kTypePrefix = "ScriptEnum:";
constexpr const char* kValueMemberName = "mCurValue";

// The forwarders and the String object operations receive the address of the whole object and
// treat it as a String, so the text has to sit at offset 0.
static_assert(offsetof(ScriptEnum, mCurValue) == 0, "the object is its String");

// The object is laid out as a String, so its equality and text operations
// are the String's.
template <int32_t Id>
int32_t ForwardToString(void* object, MetaClassDescription*, MetaMemberDescription* member, void* userData) {
    // A meta operation function is not told which operation it was called for, so the id is baked
    // in as a template argument and every table entry gets its own instance.
    return PerformMetaOperationDefault(object, GetMetaClassDescription<String>(), member, Id, userData);
}

// A declared enumeration does whatever ScriptEnum itself does, including
// making the mixers (7) and computed values (48) that the folders that
// have them install on ScriptEnum at start-up.
template <int32_t Id>
int32_t ForwardToScriptEnum(void* object, MetaClassDescription*, MetaMemberDescription* member, void* userData) {
    // The lookup on ScriptEnum happens at each call, not at declaration, so a type declared before
    // a mixer or computed value is installed there still finds it afterwards.
    return PerformMetaOperationDefault(object, GetMetaClassDescription<ScriptEnum>(), member, Id, userData);
}

struct Forwarder {
    int32_t id;
    MetaOperation function;
};

// In installation order.
constexpr Forwarder kForwarders[] = {
    {eMetaOpEquivalence, &ForwardToString<eMetaOpEquivalence>},
    {eMetaOpToString, &ForwardToString<eMetaOpToString>},
    {eMetaOpFromString, &ForwardToString<eMetaOpFromString>},
};
constexpr Forwarder kDeclaredForwarders[] = {
    {eMetaOpEquivalence, &ForwardToScriptEnum<eMetaOpEquivalence>},
    {eMetaOpToString, &ForwardToScriptEnum<eMetaOpToString>},
    {eMetaOpFromString, &ForwardToScriptEnum<eMetaOpFromString>},
    {eMetaOpCreateAnimationMixer, &ForwardToScriptEnum<eMetaOpCreateAnimationMixer>},
    {eMetaOpCreateComputedValue, &ForwardToScriptEnum<eMetaOpCreateComputedValue>},
};
constexpr size_t kForwarderCount = sizeof(kForwarders) / sizeof(kForwarders[0]);

// Heap records: the registry frees them with the run-time description.
template <class T>
T* NewRecord() {
    // These records are zeroed rather than constructed, so links and fields the caller does not
    // set start out null or 0.
    void* const block = EngineHeap::Alloc(uint32_t(sizeof(T)));
    if (block)
        std::memset(block, 0, sizeof(T));
    return static_cast<T*>(block);
}

// Named values are read by prepending, so they are linked back to front.
bool AddValues(MetaMemberDescription& member, const std::vector<String>& values) {
    // For the values "a", "b" this links "b" first and then "a" in front of it, so the list reads
    // "a", "b".
    for (auto value = values.rbegin(); value != values.rend(); ++value) {
        auto* const record = NewRecord<MetaEnumDescription>();
        char* const text = static_cast<char*>(EngineHeap::Alloc(uint32_t(value->length() + 1)));
        // Neither block is linked to the member yet, so both are released here; values linked in
        // earlier rounds stay on the list.
        if (!record || !text) {
            EngineHeap::Free(record);
            EngineHeap::Free(text);
            return false;
        }
        // The extra byte copies the terminator, as the list keeps a bare C string that must
        // outlive the caller's vector.
        std::memcpy(text, value->c_str(), value->length() + 1);
        record->mpEnumName = text;
        record->mFlags = MemberFlag_RuntimeCreated;
        record->mEnumIntValue = 0;
        record->mpNext = member.GetEnumDescriptions();
        member.mpNamedValues = record;
    }
    return true;
}

const MetaObjectOperations kObjectOperations = MetaDetail::ObjectOps<String>::kTable;

} // namespace

const MetaObjectOperations* MetaClassBuilder<ScriptEnum>::GetObjectOperations() { return &kObjectOperations; }

void MetaClassBuilder<ScriptEnum>::Build(MetaClassDescription& description) {
    // One static set of records serves ScriptEnum's own description, unlike declared types, which
    // need separate heap records each.
    static MetaMemberDescription member;
    static MetaOperationDescription operations[kForwarderCount];
    member.mpName = kValueMemberName;
    member.mOffset = 0;
    member.mFlags = 0;
    member.mpMemberDesc = GetMetaClassDescription<String>();
    description.AddMember(&member);
    for (size_t i = 0; i < kForwarderCount; ++i) {
        operations[i].id = kForwarders[i].id;
        operations[i].mpOpFn = kForwarders[i].function;
        description.InstallOperation(&operations[i]);
    }
}

String ScriptEnum::TypeNameOf(const String& name) {
    String normalised;
    NormaliseTypeName((String(kTypePrefix) + name).c_str(), normalised);
    return normalised;
}

MetaClassDescription* ScriptEnum::Declare(const String& name, const std::vector<String>& values) {
    const String typeName = TypeNameOf(name);
    // The search uses the normalised name, so spellings that normalise alike share one type, and
    // `values` is ignored when it exists.
    if (MetaClassDescription* existing = FindMetaClassDescription(Symbol(typeName)))
        return existing;
    MetaClassDescription* const description =
        CreateRuntimeMetaClassDescription(typeName.c_str(), uint32_t(sizeof(ScriptEnum)), kScriptEnumFlags);
    if (!description)
        return nullptr;
    description->mpExt = "";
    // Objects of a declared type are created, copied and destroyed by String's own functions.
    description->mpObjectOperations = &kObjectOperations;
    // A record that cannot be had is left out; once inserted, the registry
    // owns and frees every record of the type.
    if (auto* const member = NewRecord<MetaMemberDescription>()) {
        member->mpName = kValueMemberName;
        member->mOffset = 0;
        member->mFlags = kValueMemberFlags;
        member->mpMemberDesc = GetMetaClassDescription<String>();
        description->AddMember(member);
        AddValues(*member, values);
    }
    for (const Forwarder& forwarder : kDeclaredForwarders) {
        if (auto* const operation = NewRecord<MetaOperationDescription>()) {
            operation->id = forwarder.id;
            operation->mpOpFn = forwarder.function;
            description->InstallOperation(operation);
        }
    }
    // Inserting comes last, so the registry receives the type with its member, values and
    // operations already linked.
    description->Insert();
    return description;
}

std::vector<String> ScriptEnum::GetValues(const MetaClassDescription* description) {
    std::vector<String> values;
    const MetaMemberDescription* const member = description ? description->FindMember(kValueMemberName) : nullptr;
    // ScriptEnum's own member has no flags set, so asking for its values gives an empty list, as
    // does a null description.
    if (!member || !(member->mFlags & MemberFlag_NamedValues))
        return values;
    for (const MetaEnumDescription* value = member->GetEnumDescriptions(); value; value = value->mpNext)
        values.emplace_back(value->mpEnumName);
    return values;
}
