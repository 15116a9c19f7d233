/*
 * Describes the engine's vector, rotation, colour, range, rectangle and volume types to the meta
 * system. A builder marks its description as a value type, may add flags, hands over static member
 * records and installs the operations that differ from the default, so those records must live as
 * long as the description that points at them. Later calls arrive through the installed function
 * pointers with the object and one untyped argument, which is a String, a MetaEquivalenceRecord or
 * a MetaStream depending on the operation. Transform and the volume types are composed from the
 * descriptions of Vector3, Quaternion and float. Matrix4 has no members and relies wholly on its
 * own serializer.
 */
#include "GameEngine/meta/MetaMathTypes.h"

#include "GameEngine/core/MathText.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>
#include <new>
#include <type_traits>

namespace {

struct MemberEntry {
    const char* name;
    uint32_t offset;
    MetaClassDescription* type;
};

// Appends the members in order; `records` holds one static record per member.
template <size_t N>
void AddMembers(MetaClassDescription& description, MetaMemberDescription (&records)[N],
                const MemberEntry (&entries)[N]) {
    // N is deduced from both arrays, so a builder whose static array and member list differ in
    // length does not compile. Each record is cleared first because it is static: if a builder
    // runs again, nothing from the earlier registration may survive in it. It is complete before
    // AddMember receives its address.
    for (size_t i = 0; i < N; ++i) {
        records[i] = {};
        records[i].mpName = entries[i].name;
        records[i].mOffset = entries[i].offset;
        records[i].mpMemberDesc = entries[i].type;
        description.AddMember(&records[i]);
    }
}

// For the vectors, Quaternion, Color and the two ranges. The rectangles, BoundingBox and Matrix4
// take only the no-block bit, while Transform, Polar and Sphere add neither here.
constexpr uint32_t kUnblockedValueFlags = MetaFlag_NoBlock | MetaFlag_BasicType;

// Opaque black: a colour made through the meta system starts with alpha 1, so it is visible
// without further setup.
constexpr Color kNewColor{0.0f, 0.0f, 0.0f, 1.0f};

// A failed allocation is passed on as null instead of constructing at a null address.
void* NewColor() {
    void* const block = MetaDetail::HeapAlloc(uint32_t(sizeof(Color)), 16);
    return block ? new (block) Color(kNewColor) : nullptr;
}

void* ConstructColor(void* address) {
    return address ? new (address) Color(kNewColor) : nullptr;
}

// Only the destination is tested; with a non-null address the source must point at a live Color.
void CopyConstructColor(void* address, const void* source) {
    if (address)
        new (address) Color(*static_cast<const Color*>(source));
}

// Starts from the generic table for Color and replaces just the three entries that create a value,
// so the remaining entries stay those of any other type. NewColor and ConstructColor must agree on
// the starting value, which is why both copy kNewColor.
constexpr MetaObjectOperations MakeColorOperations() {
    MetaObjectOperations table = MetaDetail::ObjectOps<Color>::kTable;
    table.mpNew = &NewColor;
    table.mpConstruct = &ConstructColor;
    table.mpCopyConstruct = &CopyConstructColor;
    return table;
}

// Being constexpr, the table is complete before any dynamic initialisation runs, so a description
// built during static initialisation can already point at it.
constexpr MetaObjectOperations kColorOperations = MakeColorOperations();

// Text forms through MathText (Polar has its own).
template <class T>
int32_t MathToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    if (!out)
        return eMetaOp_Fail;
    // The branch is chosen at compile time, so MathText needs no overload for Polar and the other
    // types need no ToString member.
    if constexpr (std::is_same_v<T, Polar>)
        *static_cast<String*>(out) = static_cast<const Polar*>(object)->ToString();
    else
        *static_cast<String*>(out) = MathText::ToString(*static_cast<const T*>(object));
    return eMetaOp_Succeed;
}

template <class T>
int32_t MathFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    const String* text = static_cast<const String*>(source);
    if (!text)
        return eMetaOp_Fail;
    // The return value says only that a text was supplied; what the parser made of it is not
    // reported to the caller.
    if constexpr (std::is_same_v<T, Polar>)
        static_cast<Polar*>(object)->FromString(*text);
    else
        MathText::FromString(*text, *static_cast<T*>(object));
    return eMetaOp_Succeed;
}

int32_t PolarEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* record = static_cast<MetaEquivalenceRecord*>(userData);
    if (!record || !record->mpOther)
        return eMetaOp_Fail;
    // The answer travels in mbEqual, while the return value says whether a comparison took place.
    // After a failure mbEqual is untouched, so callers must check the result before reading it.
    record->mbEqual = static_cast<const Polar*>(object)->IsEquivalent(*static_cast<const Polar*>(record->mpOther));
    return eMetaOp_Succeed;
}

template <class T>
struct MathTextOperations {
    // One pair per T, since the function pointers are instantiated for that type. Static storage
    // keeps the records valid after InstallOn returns.
    static inline MetaOperationDescription sRecords[2] = {
        {eMetaOpToString, &MathToString<T>, nullptr},
        {eMetaOpFromString, &MathFromString<T>, nullptr},
    };
    static void InstallOn(MetaClassDescription& description) {
        for (MetaOperationDescription& record : sRecords)
            description.InstallOperation(&record);
    }
};

// Equal only when all four components are.
int32_t ColorEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* record = static_cast<MetaEquivalenceRecord*>(userData);
    if (!record || !record->mpOther)
        return eMetaOp_Fail;
    record->mbEqual = static_cast<const Color*>(object)->Equals(*static_cast<const Color*>(record->mpOther));
    return eMetaOp_Succeed;
}

int32_t Vector3Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* record = static_cast<MetaEquivalenceRecord*>(userData);
    if (!record || !record->mpOther)
        return eMetaOp_Fail;
    const Vector3 difference = *static_cast<const Vector3*>(object) - *static_cast<const Vector3*>(record->mpOther);
    // Compares squared lengths, which spares a square root: a difference of (3, 4, 0) is tested as
    // 25, not 5, so the threshold must be a squared distance too. The test is strict, and a NaN
    // component makes it false. Closeness does not chain: a may match b and b match c while a and
    // c are too far apart.
    record->mbEqual = difference.LengthSquared() < kVector3EquivalenceDistanceSquared;
    return eMetaOp_Succeed;
}

int32_t Vector2Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* record = static_cast<MetaEquivalenceRecord*>(userData);
    if (!record || !record->mpOther)
        return eMetaOp_Fail;
    const Vector2& a = *static_cast<const Vector2*>(object);
    const Vector2& b = *static_cast<const Vector2*>(record->mpOther);
    const float dx = a.x - b.x, dy = a.y - b.y;
    // The same squared-distance rule as for Vector3, with the threshold for two dimensions.
    record->mbEqual = dx * dx + dy * dy < kVector2EquivalenceDistanceSquared;
    return eMetaOp_Succeed;
}

// Exact: every component compares equal as a float (NaN never does, -0 equals 0).
int32_t QuaternionEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* record = static_cast<MetaEquivalenceRecord*>(userData);
    if (!record || !record->mpOther)
        return eMetaOp_Fail;
    const Quaternion& a = *static_cast<const Quaternion*>(object);
    const Quaternion& b = *static_cast<const Quaternion*>(record->mpOther);
    // Compares components, not rotations: (0, 0, 0, 1) and (0, 0, 0, -1) describe the same
    // rotation but are reported as different.
    record->mbEqual = a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    return eMetaOp_Succeed;
}

// Operation `id` on the rotation, then the translation, each with its own text.
void RunOnParts(Transform& transform, int32_t id, String* rotation, String* translation) {
    // Serves both directions, because the text operations take their String through the same
    // untyped argument: ToString fills the two strings, FromString reads them.
    PerformMetaOperationDefault(&transform.mRot, GetMetaClassDescription<Quaternion>(), nullptr, id, rotation);
    PerformMetaOperationDefault(&transform.mTrans, GetMetaClassDescription<Vector3>(), nullptr, id, translation);
}

// "<rotation>|<translation>", each part by its own type's text operation.
int32_t TransformToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    if (!out)
        return eMetaOp_Fail;
    auto& transform = *static_cast<Transform*>(object);
    String rotation;
    String translation;
    // Both parts go into local strings first, so the caller's text is assigned only once they are
    // finished.
    RunOnParts(transform, eMetaOpToString, &rotation, &translation);
    String& text = *static_cast<String*>(out);
    text = rotation;
    text += '|';
    text += translation;
    return eMetaOp_Succeed;
}

// Without a "|" the value stays as it is.
int32_t TransformFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    const String* text = static_cast<const String*>(source);
    if (!text)
        return eMetaOp_Fail;
    // Splits at the first bar. "R|T" has it at index 1, giving "R" and "T"; in "R|T|U" the
    // translation part becomes "T|U". A bar at either end yields an empty string for that part,
    // which is still passed to its type's parser.
    const size_t bar = text->find('|');
    if (bar == String::npos)
        return eMetaOp_Succeed;
    auto& transform = *static_cast<Transform*>(object);
    // Copies, since RunOnParts takes pointers to modifiable strings and the source text is const.
    String rotation = text->substr(0, bar);
    String translation = text->substr(bar + 1);
    RunOnParts(transform, eMetaOpFromString, &rotation, &translation);
    return eMetaOp_Succeed;
}

// These records stay writable because InstallOperation is given a non-const pointer to them.
MetaOperationDescription gPolarEquivalence = {eMetaOpEquivalence, &PolarEquivalence, nullptr};
MetaOperationDescription gQuaternionEquivalence = {eMetaOpEquivalence, &QuaternionEquivalence, nullptr};
MetaOperationDescription gTransformText[2] = {
    {eMetaOpToString, &TransformToString, nullptr},
    {eMetaOpFromString, &TransformFromString, nullptr},
};
MetaOperationDescription gVector3Equivalence = {eMetaOpEquivalence, &Vector3Equivalence, nullptr};
MetaOperationDescription gVector2Equivalence = {eMetaOpEquivalence, &Vector2Equivalence, nullptr};
// x, y, z through the stream's float operation, as Vector3's members: a
// Vector4 (x, y, z at the same offsets) is stored as a Vector3, w left out.
int32_t SerializeXYZ(void* object, MetaClassDescription*, MetaMemberDescription* member, void* stream) {
    // Passes Vector3's description in place of the one received, so a Vector4 is walked by
    // Vector3's three members. The default routine is called directly: a lookup of the operation
    // installed on Vector3 would lead back to this function.
    return MetaOperation_Serialize(object, GetMetaClassDescription<Vector3>(), member, stream);
}

// SerializeXYZ reads a Vector4 through Vector3's offsets. Reordering the fields of either type
// must stop the build here, or the wrong floats would be stored.
static_assert(offsetof(Vector4, x) == offsetof(Vector3, x) && offsetof(Vector4, y) == offsetof(Vector3, y) &&
              offsetof(Vector4, z) == offsetof(Vector3, z));
// x, y, z, w through the stream's float operation.
int32_t SerializeXYZW(void* object, MetaClassDescription*, MetaMemberDescription* member, void* stream) {
    return MetaOperation_Serialize(object, GetMetaClassDescription<Quaternion>(), member, stream);
}

MetaOperationDescription gVector3Serialize = {eMetaOpSerialize, &SerializeXYZ, nullptr};
MetaOperationDescription gQuaternionSerialize = {eMetaOpSerialize, &SerializeXYZW, nullptr};
// Shares the function with Vector3 but has a record of its own, as one record is installed per
// description.
MetaOperationDescription gVector4Serialize = {eMetaOpSerialize, &SerializeXYZ, nullptr};
MetaOperationDescription gColorEquivalence = {eMetaOpEquivalence, &ColorEquivalence, nullptr};

// The 16 elements in row order, as one array-shaped object.
int32_t SerializeMatrix4(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const matrix = static_cast<Matrix4*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    stream->BeginObject("Matrix4", 0);
    // Set after the object is opened and before its first element, so the stream knows the shape
    // when the unnamed entries arrive.
    stream->SetObjectAsArrayType();
    for (float& element : matrix->m) {
        // The token ties the end of an element to its beginning and must go back to the matching
        // EndAnonObject.
        void* const token = stream->BeginAnonObject(&element);
        stream->serialize_float(&element);
        stream->EndAnonObject(token);
    }
    stream->EndObject("Matrix4");
    // Errors are checked once, after everything is closed, so the begin and end calls stay paired
    // even when an element fails.
    return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

MetaOperationDescription gMatrix4Serialize = {eMetaOpSerialize, &SerializeMatrix4, nullptr};

} // namespace

void MetaClassBuilder<Vector2>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    static MetaMemberDescription members[2];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    // Or-ed in, here and in the other builders, so that bits already set on the description are
    // kept.
    d.mFlags |= kUnblockedValueFlags;
    AddMembers(d, members, {{"x", offsetof(Vector2, x), f}, {"y", offsetof(Vector2, y), f}});
    MathTextOperations<Vector2>::InstallOn(d);
    d.InstallOperation(&gVector2Equivalence);
}

void MetaClassBuilder<Vector3>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    static MetaMemberDescription members[3];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    d.mFlags |= kUnblockedValueFlags;
    AddMembers(d, members, {{"x", offsetof(Vector3, x), f}, {"y", offsetof(Vector3, y), f},
                            {"z", offsetof(Vector3, z), f}});
    MathTextOperations<Vector3>::InstallOn(d);
    // Vector3, Vector4 and Quaternion install a serializer of their own; Vector2 and Color do not.
    d.InstallOperation(&gVector3Serialize);
    d.InstallOperation(&gVector3Equivalence);
}

void MetaClassBuilder<Vector4>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    static MetaMemberDescription members[4];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    d.mFlags |= kUnblockedValueFlags;
    // w is described as a member and can be found by name, yet the serializer installed below
    // leaves it out: after loading, w still holds what it had before.
    AddMembers(d, members, {{"x", offsetof(Vector4, x), f}, {"y", offsetof(Vector4, y), f},
                            {"z", offsetof(Vector4, z), f}, {"w", offsetof(Vector4, w), f}});
    MathTextOperations<Vector4>::InstallOn(d);
    d.InstallOperation(&gVector4Serialize);
}

void MetaClassBuilder<Quaternion>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    static MetaMemberDescription members[4];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    d.mFlags |= kUnblockedValueFlags;
    AddMembers(d, members, {{"x", offsetof(Quaternion, x), f}, {"y", offsetof(Quaternion, y), f},
                            {"z", offsetof(Quaternion, z), f}, {"w", offsetof(Quaternion, w), f}});
    MathTextOperations<Quaternion>::InstallOn(d);
    d.InstallOperation(&gQuaternionSerialize);
    d.InstallOperation(&gQuaternionEquivalence);
}

void MetaClassBuilder<Transform>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    static MetaMemberDescription members[2];
    // Asking for the two part descriptions here makes them available before the members refer to
    // them. Rotation comes first, as in the text form.
    AddMembers(d, members, {{"mRot", offsetof(Transform, mRot), GetMetaClassDescription<Quaternion>()},
                            {"mTrans", offsetof(Transform, mTrans), GetMetaClassDescription<Vector3>()}});
    for (MetaOperationDescription& record : gTransformText)
        d.InstallOperation(&record);
}

void MetaClassBuilder<Color>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    static MetaMemberDescription members[4];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    d.mFlags |= kUnblockedValueFlags;
    AddMembers(d, members, {{"r", offsetof(Color, r), f}, {"g", offsetof(Color, g), f},
                            {"b", offsetof(Color, b), f}, {"a", offsetof(Color, a), f}});
    MathTextOperations<Color>::InstallOn(d);
    d.InstallOperation(&gColorEquivalence);
}

// Points at a constant with static lifetime, so the caller must not free it.
const MetaObjectOperations* MetaClassBuilder<Color>::GetObjectOperations() { return &kColorOperations; }

void MetaClassBuilder<Polar>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    static MetaMemberDescription members[3];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    AddMembers(d, members, {{"mR", offsetof(Polar, mR), f}, {"mTheta", offsetof(Polar, mTheta), f},
                            {"mPhi", offsetof(Polar, mPhi), f}});
    MathTextOperations<Polar>::InstallOn(d);
    // Polar's comparison is left to its own IsEquivalent, just as its text forms are left to its
    // own methods.
    d.InstallOperation(&gPolarEquivalence);
}

void MetaClassBuilder<TRange<float>>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    static MetaMemberDescription members[2];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    d.mFlags |= kUnblockedValueFlags;
    AddMembers(d, members, {{"min", offsetof(TRange<float>, min), f}, {"max", offsetof(TRange<float>, max), f}});
}

void MetaClassBuilder<TRange<uint32_t>>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    static MetaMemberDescription members[2];
    MetaClassDescription* const u = GetMetaClassDescription<uint32_t>();
    d.mFlags |= kUnblockedValueFlags;
    AddMembers(d, members,
               {{"min", offsetof(TRange<uint32_t>, min), u}, {"max", offsetof(TRange<uint32_t>, max), u}});
}

void MetaClassBuilder<TRect<float>>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    using FloatRect = TRect<float>;
    static MetaMemberDescription members[4];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    d.mFlags |= MetaFlag_NoBlock;
    // Members are added as left, right, top, bottom, not in corner pairs; the integer Rect keeps
    // the same sequence. Code that walks the members meets them in this order.
    AddMembers(d, members, {{"left", offsetof(FloatRect, left), f}, {"right", offsetof(FloatRect, right), f},
                            {"top", offsetof(FloatRect, top), f}, {"bottom", offsetof(FloatRect, bottom), f}});
}

void MetaClassBuilder<Rect>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    static MetaMemberDescription members[4];
    MetaClassDescription* const i = GetMetaClassDescription<int32_t>();
    d.mFlags |= MetaFlag_NoBlock;
    AddMembers(d, members, {{"left", offsetof(Rect, left), i}, {"right", offsetof(Rect, right), i},
                            {"top", offsetof(Rect, top), i}, {"bottom", offsetof(Rect, bottom), i}});
}

void MetaClassBuilder<BoundingBox>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    // Its two corners stand in the stream without a block around them.
    d.mFlags |= MetaFlag_NoBlock;
    static MetaMemberDescription members[2];
    MetaClassDescription* const v = GetMetaClassDescription<Vector3>();
    AddMembers(d, members, {{"mMin", offsetof(BoundingBox, mMin), v}, {"mMax", offsetof(BoundingBox, mMax), v}});
}

void MetaClassBuilder<Sphere>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    static MetaMemberDescription members[2];
    // Unlike BoundingBox, no no-block bit is added here.
    AddMembers(d, members, {{"mCenter", offsetof(Sphere, mCenter), GetMetaClassDescription<Vector3>()},
                            {"mRadius", offsetof(Sphere, mRadius), GetMetaClassDescription<float>()}});
}

void MetaClassBuilder<Matrix4>::Build(MetaClassDescription& d) {
    MarkValueType(d);
    d.mFlags |= MetaFlag_NoBlock;
    // With no members registered, a routine that walks members would find nothing in a matrix;
    // this operation is what carries its 16 floats.
    d.InstallOperation(&gMatrix4Serialize);
}
