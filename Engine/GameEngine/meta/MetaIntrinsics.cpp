/*
 * Implements the meta operations of the basic value types: serialising, text in both directions,
 * equality, checksum and conversion. Each type has one static group of operation records, and its
 * MetaClassBuilder hands that group to the description being built; an empty record leaves the
 * operation to the generic default. An operation gets untyped pointers: the value itself, and a
 * last argument that is a stream, a String or a small in/out record depending on the operation.
 * Start-up registration builds the descriptions once, and a later request after a registry
 * shutdown builds them again from the same records. IsPlainBytesType recognises byte-comparable
 * types by the address of the equality function installed here.
 */
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/PlainBytesType.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/ValueType.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Large enough for every value of every type: "%lf" of the largest double
// has 309 integer digits.
constexpr uint32_t kToStringBufferSize = 512;

// ---- Text parsing ------------------------------------------------------------

// C-locale white space, as the C library's number parsers skip it.
bool IsSpaceChar(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The terminating zero is neither a digit nor white space, so the scans over C strings below stop
// at the end of the text without a length check.
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// Leading white space, an optional sign, then decimal digits up to the first
// other character (0 without any). A value beyond the 32-bit range saturates
// at that end, as the C library's conversion does.
int32_t ParseLeadingInt32(const char* text) {
    while (IsSpaceChar(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // The negative side reaches one further: "-2147483648" is exact, while "2147483648" already
    // saturates to 2147483647.
    const uint64_t limit = negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX);
    uint64_t magnitude = 0;
    // The range is tested after each digit, so magnitude is at most 2147483648 when the next one
    // arrives, and ten times that plus nine fits easily in 64 bits however long the text is.
    for (; IsDigitChar(*text); ++text) {
        magnitude = magnitude * 10 + uint64_t(*text - '0');
        if (magnitude > limit)
            return negative ? INT32_MIN : INT32_MAX;
    }
    // The negation is done in 64 bits because 2147483648 has no positive int32_t form.
    return negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
}

// As above for an unsigned value: a minus negates modulo 2^32, and a
// magnitude beyond 32 bits gives the largest value whatever the sign.
uint32_t ParseLeadingUInt32(const char* text) {
    while (IsSpaceChar(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    uint64_t magnitude = 0;
    for (; IsDigitChar(*text); ++text) {
        magnitude = magnitude * 10 + uint64_t(*text - '0');
        // This return comes before the sign is applied, so "-4294967296" gives 4294967295, not 0.
        if (magnitude > UINT32_MAX)
            return UINT32_MAX;
    }
    const uint32_t value = uint32_t(magnitude);
    // "-1" gives 4294967295 and "-0" gives 0; unsigned subtraction wraps by definition, so no case
    // overflows.
    return negative ? 0u - value : value;
}

// Whole-text decimal digits with 64-bit wrap-around; false at the first other
// character. The empty text is 0.
bool ParseDigitsUInt64(const char* text, size_t length, uint64_t& out) {
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        // Spaces and signs are refused as well, so a caller that accepts a sign has to strip it
        // first.
        if (!IsDigitChar(text[i]))
            return false;
        // Nothing saturates here: "18446744073709551616", which is 2^64, comes out as 0 and still
        // counts as success.
        value = value * 10 + uint64_t(text[i] - '0');
    }
    // Written only on success, so a refused text leaves the caller's variable as it was.
    out = value;
    return true;
}

// Length of the decimal number at the start of text: sign, digits, optional
// point and fraction, optional exponent. 0 when there is none. Hexadecimal
// forms and the names of infinities and NaNs are not numbers here.
size_t DecimalNumberLength(const char* text) {
    size_t at = 0;
    if (text[at] == '+' || text[at] == '-')
        ++at;
    // Digits on both sides of the point are counted together, so ".5" and "5." are numbers, but
    // "." and "-." are not.
    size_t digits = 0;
    for (; IsDigitChar(text[at]); ++at)
        ++digits;
    if (text[at] == '.') {
        ++at;
        for (; IsDigitChar(text[at]); ++at)
            ++digits;
    }
    if (digits == 0)
        return 0;
    if (text[at] == 'e' || text[at] == 'E') {
        // The exponent is scanned with a separate index and taken only if it has a digit. "2e-3"
        // has length 4, while "2e" and "2e+" have length 1 and read as 2.
        size_t exponent = at + 1;
        if (text[exponent] == '+' || text[exponent] == '-')
            ++exponent;
        if (IsDigitChar(text[exponent])) {
            while (IsDigitChar(text[exponent]))
                ++exponent;
            at = exponent;
        }
    }
    return at;
}

// Leading white space, then the decimal number (0 when there is none).
template <class Float>
Float ParseLeadingFloat(const char* text) {
    while (IsSpaceChar(*text))
        ++text;
    // For "0x10" the length is 1, so only "0" is converted and the result is 0; the library parser
    // would read the full text as hexadecimal 16.
    const size_t length = DecimalNumberLength(text);
    if (length == 0)
        return Float(0);
    // The number alone, so the library parser cannot read past it.
    const String number(text, length);
    // float goes through strtof directly, so the text is rounded once; parsing as double and then
    // narrowing could round twice.
    if constexpr (sizeof(Float) == sizeof(float))
        return std::strtof(number.c_str(), nullptr);
    else
        return std::strtod(number.c_str(), nullptr);
}

// ---- Shared helpers of the operations ---------------------------------------

template <class T>
T& As(void* object) {
    // Nothing checks the type: the object must really be a T, which holds as long as an operation
    // is installed only on the description of its own type.
    return *static_cast<T*>(object);
}

// The format attribute makes the compiler check the arguments against the format string. It stands
// on a separate declaration because GCC does not accept it in this position on a definition.
int32_t AssignFormatted(String* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t AssignFormatted(String* out, const char* format, ...) {
    if (!out)
        return eMetaOp_Fail;
    char buffer[kToStringBufferSize];
    va_list args;
    va_start(args, format);
    // vsnprintf is bounded by the buffer size and terminates the text, so a longer result would be
    // cut, not overrun the buffer.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    *out = buffer;
    return eMetaOp_Succeed;
}

// The answer goes into mbEqual, and the return value says only that the comparison took place.
// Unequal values therefore still return eMetaOp_Succeed, so callers must read the record.
int32_t SetEquivalence(void* record, bool equal) {
    if (!record)
        return eMetaOp_Fail;
    static_cast<MetaEquivalenceRecord*>(record)->mbEqual = equal;
    return eMetaOp_Succeed;
}

// Compares representations, not values. For floating point this means 0.0 and -0.0 are different,
// while two NaNs with the same bits are equal. IsPlainBytesType also uses the address of each
// instantiation as a mark, so a type moved to another equality function stops being recognised
// there.
template <class T>
int32_t EquivalenceOfBytes(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (!record)
        return eMetaOp_Fail;
    const void* other = static_cast<MetaEquivalenceRecord*>(record)->mpOther;
    // A null other value is reported as unequal, not as a failure.
    return SetEquivalence(record, other && std::memcmp(object, other, sizeof(T)) == 0);
}

template <class T>
int32_t ChecksumOfBytes(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (!record)
        return eMetaOp_Fail;
    auto* checksum = static_cast<MetaComputeChecksumRecord*>(record);
    // The running checksum is both passed in and replaced, so a caller can fold several values one
    // after another, and their order affects the result. The bytes go in as they lie in memory.
    checksum->mCrc = Crc32(checksum->mCrc, object, sizeof(T));
    return eMetaOp_Succeed;
}

const String* SourceText(void* userData) { return static_cast<const String*>(userData); }

// Fills the conversion slot with a refusal. This differs from NoOp(), which installs nothing and
// so leaves the generic conversion in effect.
int32_t NoConversion(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Fail; }

// The member of a source type found by name, for conversions from value
// types described elsewhere (Flags, ColorHDR).
const void* SourceMember(const MetaConvertFromRecord& record, const char* memberName) {
    // The offset comes from the source's own description, so the layout of the source type is not
    // assumed here. The record's pointers must already have been checked; a null result means the
    // type has no member of that name.
    const MetaMemberDescription* member = record.mpFromObjDescription->FindMember(memberName);
    return member ? static_cast<const uint8_t*>(record.mpFromObject) + member->mOffset : nullptr;
}

// Function statics, so conversions run from other static initialisers find them built.
const Symbol& FlagsTypeSymbol() {
    static const Symbol symbol("Flags");
    return symbol;
}

const Symbol& ColorHDRTypeSymbol() {
    static const Symbol symbol("ColorHDR");
    return symbol;
}

// Checks the three pointers first, so a true result lets the caller use the record without further
// tests. The type is matched by its name Symbol, not by the address of its description.
bool IsSourceOfType(const MetaConvertFromRecord* record, const Symbol& type) {
    return record && record->mpFromObject && record->mpFromObjDescription &&
           record->mpFromObjDescription->mHash == type;
}

// ---- Serialize (74) ----------------------------------------------------------

template <class T, void (MetaStream::*Primitive)(T*)>
int32_t SerializeWith(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (!stream)
        return eMetaOp_Fail;
    (stream->*Primitive)(static_cast<T*>(object));
    // The stream primitive returns nothing, so success here means only that it was called.
    return eMetaOp_Succeed;
}

// ---- ToString (23) -----------------------------------------------------------

int32_t ToStringBool(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    // Both texts read back through FromStringBool: "True" is in its list, and "False", like any
    // other text outside the list, gives false.
    return AssignFormatted(static_cast<String*>(out), "%s", As<bool>(object) ? "True" : "False");
}
int32_t ToStringInt8(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    // The byte as a character, not a number.
    return AssignFormatted(static_cast<String*>(out), "%c", int(As<int8_t>(object)));
}
int32_t ToStringUInt8(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    return AssignFormatted(static_cast<String*>(out), "%u", unsigned(As<uint8_t>(object)));
}
int32_t ToStringInt16(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    return AssignFormatted(static_cast<String*>(out), "%hd", As<int16_t>(object));
}
int32_t ToStringUInt16(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    return AssignFormatted(static_cast<String*>(out), "%hu", As<uint16_t>(object));
}
int32_t ToStringInt32(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    return AssignFormatted(static_cast<String*>(out), "%d", As<int32_t>(object));
}
int32_t ToStringUInt32(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    return AssignFormatted(static_cast<String*>(out), "%u", As<uint32_t>(object));
}
int32_t ToStringInt64(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    // int64_t is long on some platforms and long long on others; the cast makes the argument fit
    // %lld on both.
    return AssignFormatted(static_cast<String*>(out), "%lld", static_cast<long long>(As<int64_t>(object)));
}
int32_t ToStringUInt64(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    return AssignFormatted(static_cast<String*>(out), "%llu", static_cast<unsigned long long>(As<uint64_t>(object)));
}
int32_t ToStringFloat(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    // %f writes six decimals, so 1.5 becomes "1.500000" and 0.0000001 becomes "0.000000". Small
    // values do not survive a trip through text.
    return AssignFormatted(static_cast<String*>(out), "%f", double(As<float>(object)));
}
int32_t ToStringDouble(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    // The longest finite result is the negative largest double: a sign, 309 digits, the point and
    // six decimals, 317 characters in all, which fits the buffer.
    return AssignFormatted(static_cast<String*>(out), "%lf", As<double>(object));
}
int32_t ToStringString(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    // The text is assigned directly instead of through AssignFormatted, whose buffer would cut it
    // at 511 characters.
    if (!out)
        return eMetaOp_Fail;
    *static_cast<String*>(out) = As<String>(object);
    return eMetaOp_Succeed;
}

// ---- FromString (10) ---------------------------------------------------------

int32_t FromStringBool(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    const String* text = SourceText(source);
    if (!text)
        return eMetaOp_Fail;
    // The match is exact: "tRUE", "yes" or " true" gives false, and the operation still succeeds.
    // Unknown text is never reported as an error.
    static const char* const kTrueTexts[] = {"true", "1", "True", "TRUE", "t", "T"};
    bool value = false;
    for (const char* trueText : kTrueTexts)
        value = value || *text == trueText;
    As<bool>(object) = value;
    return eMetaOp_Succeed;
}

template <class T>
int32_t FromStringSigned(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    const String* text = SourceText(source);
    if (!text)
        return eMetaOp_Fail;
    // Saturation happens at 32 bits, and the cast then keeps only the low bits for narrower types.
    // For int8_t "300" becomes 44 and "200" becomes -56. Text without a number gives 0 and
    // succeeds.
    As<T>(object) = T(ParseLeadingInt32(text->c_str()));
    return eMetaOp_Succeed;
}

template <class T>
int32_t FromStringUnsigned(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    const String* text = SourceText(source);
    if (!text)
        return eMetaOp_Fail;
    // Narrower types keep the low bits here too: for uint8_t "256" becomes 0 and "-1" becomes 255.
    As<T>(object) = T(ParseLeadingUInt32(text->c_str()));
    return eMetaOp_Succeed;
}

int32_t FromStringInt64(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    const String* text = SourceText(source);
    if (!text)
        return eMetaOp_Fail;
    // Stricter than the narrower integers: after one optional minus the whole text must be digits.
    // "12a", "+5" and " 5" fail and leave the object unchanged, while an empty text or a lone "-"
    // gives 0.
    const bool negative = !text->empty() && (*text)[0] == '-';
    const size_t skip = negative ? 1 : 0;
    uint64_t magnitude = 0;
    if (!ParseDigitsUInt64(text->data() + skip, text->size() - skip, magnitude))
        return eMetaOp_Fail;
    // The negation is done on the unsigned magnitude, so "-9223372036854775808" gives the smallest
    // int64_t without signed overflow.
    As<int64_t>(object) = int64_t(negative ? 0 - magnitude : magnitude);
    return eMetaOp_Succeed;
}

int32_t FromStringUInt64(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    const String* text = SourceText(source);
    if (!text)
        return eMetaOp_Fail;
    uint64_t value = 0;
    // No sign is accepted, so "-1" fails here, whereas the 32-bit version wraps it.
    if (!ParseDigitsUInt64(text->data(), text->size(), value))
        return eMetaOp_Fail;
    As<uint64_t>(object) = value;
    return eMetaOp_Succeed;
}

template <class Float>
int32_t FromStringFloat(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    const String* text = SourceText(source);
    if (!text)
        return eMetaOp_Fail;
    // Text that does not begin with a decimal number, such as "abc" or "inf", stores 0 and still
    // succeeds.
    As<Float>(object) = ParseLeadingFloat<Float>(text->c_str());
    return eMetaOp_Succeed;
}

int32_t FromStringString(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    const String* text = SourceText(source);
    if (!text)
        return eMetaOp_Fail;
    As<String>(object) = *text;
    return eMetaOp_Succeed;
}

// ---- Equivalence (9) ---------------------------------------------------------

int32_t EquivalenceString(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (!record)
        return eMetaOp_Fail;
    // Texts vary in length while sizeof(String) is fixed, so the comparison goes through String's
    // own operator instead of EquivalenceOfBytes.
    const String* other = static_cast<const String*>(static_cast<MetaEquivalenceRecord*>(record)->mpOther);
    return SetEquivalence(record, other && As<String>(object) == *other);
}

// ---- ComputeChecksum (15) ----------------------------------------------------

int32_t ChecksumString(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (!record)
        return eMetaOp_Fail;
    auto* checksum = static_cast<MetaComputeChecksumRecord*>(record);
    const String& text = As<String>(object);
    // Only the characters are folded in, without length or terminator, so an empty string adds no
    // bytes.
    checksum->mCrc = Crc32(checksum->mCrc, text.data(), text.size());
    return eMetaOp_Succeed;
}

// ---- ConvertFrom (6) ---------------------------------------------------------

// int32 and uint32: from Flags its word, from bool 0 or 1; nothing else.
template <class T>
int32_t ConvertToWord(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* record = static_cast<const MetaConvertFromRecord*>(userData);
    if (!record || !record->mpFromObject || !record->mpFromObjDescription)
        return eMetaOp_Fail;
    // A C++ type has a single static description, so comparing addresses is enough to recognise
    // bool.
    if (record->mpFromObjDescription == GetMetaClassDescription<bool>()) {
        // bool is handled apart from the copy below because it is narrower than the target;
        // copying sizeof(T) bytes from it would read past its end.
        As<T>(object) = *static_cast<const bool*>(record->mpFromObject) ? 1 : 0;
        return eMetaOp_Succeed;
    }
    if (IsSourceOfType(record, FlagsTypeSymbol())) {
        const void* word = SourceMember(*record, "mFlags");
        if (!word)
            return eMetaOp_Fail;
        // Copies the raw word, so the member named "mFlags" must be at least as wide as the
        // target, four bytes for both types that use this.
        std::memcpy(object, word, sizeof(T));
        return eMetaOp_Succeed;
    }
    // This operation takes the place of the generic conversion, so even the other 32-bit integer
    // type is refused as a source.
    return eMetaOp_Fail;
}

// float: from ColorHDR its intensity; nothing else.
int32_t ConvertToFloat(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* record = static_cast<const MetaConvertFromRecord*>(userData);
    // This test also covers a null record and null pointers inside it, so the member lookup below
    // can rely on them.
    if (!IsSourceOfType(record, ColorHDRTypeSymbol()))
        return eMetaOp_Fail;
    const void* intensity = SourceMember(*record, "intensity");
    if (!intensity)
        return eMetaOp_Fail;
    std::memcpy(object, intensity, sizeof(float));
    return eMetaOp_Succeed;
}

// ---- Symbol --------------------------------------------------------------------

int32_t SymbolEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (!record)
        return eMetaOp_Fail;
    const Symbol* other = static_cast<const Symbol*>(static_cast<MetaEquivalenceRecord*>(record)->mpOther);
    return SetEquivalence(record, other && As<Symbol>(object) == *other);
}

int32_t SymbolConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData) {
    const auto* record = static_cast<const MetaConvertFromRecord*>(userData);
    if (record && record->mpFromObject && record->mpFromObjDescription == GetMetaClassDescription<String>()) {
        As<Symbol>(object) = Symbol(*static_cast<const String*>(record->mpFromObject));
        return eMetaOp_Succeed;
    }
    // The record installed for Symbol displaces the generic conversion, so sources other than
    // String have to be passed on explicitly. A null record ends up there too.
    return MetaOperation_ConvertFrom(object, description, member, userData);
}

// The name is not kept, so there is no text to give.
int32_t SymbolToString(void*, MetaClassDescription*, MetaMemberDescription*, void* out) {
    if (!out)
        return eMetaOp_Fail;
    // Clearing keeps text from an earlier use of the String from being taken for this Symbol's.
    // Feeding the empty result to SymbolFromString does not restore the original hash.
    static_cast<String*>(out)->clear();
    return eMetaOp_Succeed;
}

int32_t SymbolFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    const String* text = SourceText(source);
    // A null source resets the Symbol and succeeds, unlike the other FromString operations, which
    // fail and leave the value alone.
    As<Symbol>(object) = text ? Symbol(*text) : Symbol();
    return eMetaOp_Succeed;
}

// ---- Operation records ---------------------------------------------------------

// The operations of one type; each record is installed on that type only.
struct IntrinsicOperations {
    // The groups below are initialised by position, so their entries must follow this field order.
    // Each record carries its own mpNext link and can therefore belong to one type's list only.
    MetaOperationDescription serialize;
    MetaOperationDescription toString;
    MetaOperationDescription fromString;
    MetaOperationDescription equivalence;
    MetaOperationDescription checksum;
    MetaOperationDescription convertFrom;

    // Every intrinsic type is a value.
    void InstallOn(MetaClassDescription& description) {
        MarkValueType(description);
        // A NoOp() entry has no function and is skipped, which leaves that operation to the
        // generic default. The records are linked by address, so a group must live as long as the
        // description.
        for (MetaOperationDescription* record : {&serialize, &toString, &fromString, &equivalence, &checksum, &convertFrom})
            if (record->mpOpFn)
                description.InstallOperation(record);
    }
};

// Being constexpr, this lets the groups be constant-initialised. They are complete before any
// static initialiser runs, including one elsewhere that asks for a description first.
constexpr MetaOperationDescription Op(int32_t id, MetaOperation fn) { return {id, fn, nullptr}; }
constexpr MetaOperationDescription NoOp() { return {0, nullptr, nullptr}; }

// The primitive must take a pointer to exactly the given type; a mismatched pair does not compile.
#define SERIALIZE_WITH(T, primitive) Op(eMetaOpSerialize, &SerializeWith<T, &MetaStream::primitive>)

IntrinsicOperations gBoolOps = {
    SERIALIZE_WITH(bool, serialize_bool),
    Op(eMetaOpToString, &ToStringBool),
    Op(eMetaOpFromString, &FromStringBool),
    Op(eMetaOpEquivalence, &EquivalenceOfBytes<bool>),
    Op(eMetaOpComputeChecksum, &ChecksumOfBytes<bool>),
    NoOp(),   // the generic conversion: bool from int32 is the non-zero test
};
IntrinsicOperations gInt8Ops = {
    SERIALIZE_WITH(int8_t, serialize_int8),
    Op(eMetaOpToString, &ToStringInt8),
    Op(eMetaOpFromString, &FromStringSigned<int8_t>),
    Op(eMetaOpEquivalence, &EquivalenceOfBytes<int8_t>),
    Op(eMetaOpComputeChecksum, &ChecksumOfBytes<int8_t>),
    Op(eMetaOpConvertFrom, &NoConversion),
};
IntrinsicOperations gUInt8Ops = {
    SERIALIZE_WITH(uint8_t, serialize_uint8),
    Op(eMetaOpToString, &ToStringUInt8),
    Op(eMetaOpFromString, &FromStringUnsigned<uint8_t>),
    Op(eMetaOpEquivalence, &EquivalenceOfBytes<uint8_t>),
    Op(eMetaOpComputeChecksum, &ChecksumOfBytes<uint8_t>),
    Op(eMetaOpConvertFrom, &NoConversion),
};
IntrinsicOperations gInt16Ops = {
    SERIALIZE_WITH(int16_t, serialize_int16),
    Op(eMetaOpToString, &ToStringInt16),
    Op(eMetaOpFromString, &FromStringSigned<int16_t>),
    Op(eMetaOpEquivalence, &EquivalenceOfBytes<int16_t>),
    Op(eMetaOpComputeChecksum, &ChecksumOfBytes<int16_t>),
    Op(eMetaOpConvertFrom, &NoConversion),
};
IntrinsicOperations gUInt16Ops = {
    SERIALIZE_WITH(uint16_t, serialize_uint16),
    Op(eMetaOpToString, &ToStringUInt16),
    Op(eMetaOpFromString, &FromStringUnsigned<uint16_t>),
    Op(eMetaOpEquivalence, &EquivalenceOfBytes<uint16_t>),
    Op(eMetaOpComputeChecksum, &ChecksumOfBytes<uint16_t>),
    Op(eMetaOpConvertFrom, &NoConversion),
};
IntrinsicOperations gInt32Ops = {
    SERIALIZE_WITH(int32_t, serialize_int32),
    Op(eMetaOpToString, &ToStringInt32),
    Op(eMetaOpFromString, &FromStringSigned<int32_t>),
    Op(eMetaOpEquivalence, &EquivalenceOfBytes<int32_t>),
    Op(eMetaOpComputeChecksum, &ChecksumOfBytes<int32_t>),
    Op(eMetaOpConvertFrom, &ConvertToWord<int32_t>),
};
IntrinsicOperations gUInt32Ops = {
    SERIALIZE_WITH(uint32_t, serialize_uint32),
    Op(eMetaOpToString, &ToStringUInt32),
    Op(eMetaOpFromString, &FromStringUnsigned<uint32_t>),
    Op(eMetaOpEquivalence, &EquivalenceOfBytes<uint32_t>),
    Op(eMetaOpComputeChecksum, &ChecksumOfBytes<uint32_t>),
    Op(eMetaOpConvertFrom, &ConvertToWord<uint32_t>),
};
// With no equality function of its own, this type is not recognised by IsPlainBytesType, even
// though its values are compared as bytes. The same holds for uint64_t below.
IntrinsicOperations gInt64Ops = {
    SERIALIZE_WITH(int64_t, serialize_int64),
    Op(eMetaOpToString, &ToStringInt64),
    Op(eMetaOpFromString, &FromStringInt64),
    NoOp(),   // the generic default compares the eight bytes
    NoOp(),   // the generic default finds no members and folds nothing
    Op(eMetaOpConvertFrom, &NoConversion),
};
IntrinsicOperations gUInt64Ops = {
    SERIALIZE_WITH(uint64_t, serialize_uint64),
    Op(eMetaOpToString, &ToStringUInt64),
    Op(eMetaOpFromString, &FromStringUInt64),
    NoOp(),   // the generic default compares the eight bytes
    Op(eMetaOpComputeChecksum, &ChecksumOfBytes<uint64_t>),
    Op(eMetaOpConvertFrom, &NoConversion),
};
IntrinsicOperations gFloatOps = {
    SERIALIZE_WITH(float, serialize_float),
    Op(eMetaOpToString, &ToStringFloat),
    Op(eMetaOpFromString, &FromStringFloat<float>),
    Op(eMetaOpEquivalence, &EquivalenceOfBytes<float>),
    Op(eMetaOpComputeChecksum, &ChecksumOfBytes<float>),
    Op(eMetaOpConvertFrom, &ConvertToFloat),
};
IntrinsicOperations gDoubleOps = {
    SERIALIZE_WITH(double, serialize_double),
    Op(eMetaOpToString, &ToStringDouble),
    Op(eMetaOpFromString, &FromStringFloat<double>),
    Op(eMetaOpEquivalence, &EquivalenceOfBytes<double>),
    Op(eMetaOpComputeChecksum, &ChecksumOfBytes<double>),
    NoOp(),   // the generic conversion
};
IntrinsicOperations gStringOps = {
    SERIALIZE_WITH(String, serialize_String),
    Op(eMetaOpToString, &ToStringString),
    Op(eMetaOpFromString, &FromStringString),
    Op(eMetaOpEquivalence, &EquivalenceString),
    Op(eMetaOpComputeChecksum, &ChecksumString),
    Op(eMetaOpConvertFrom, &NoConversion),
};
// The checksum is left to the generic default, which goes by members: the builder gives Symbol one
// of type uint64_t, and that type has its own checksum operation.
IntrinsicOperations gSymbolOps = {
    SERIALIZE_WITH(Symbol, serialize_Symbol),
    Op(eMetaOpToString, &SymbolToString),
    Op(eMetaOpFromString, &SymbolFromString),
    Op(eMetaOpEquivalence, &SymbolEquivalence),
    NoOp(),
    Op(eMetaOpConvertFrom, &SymbolConvertFrom),
};

#undef SERIALIZE_WITH

// Symbol's one member: the hash, at the start of the object.
MetaMemberDescription gSymbolCrcMember = {};

// Builds every description at start-up so each can be found by name.
const bool gIntrinsicsRegistered = (RegisterIntrinsicMetaClassDescriptions(), true);

} // namespace

bool IsPlainBytesType(const MetaClassDescription* type) {
    if (!type)
        return false;
    const MetaOperation equivalence = type->GetOperation(eMetaOpEquivalence);
    // One row for each type installed with EquivalenceOfBytes; a new type using that function
    // needs a row here as well, or it is treated as not plain.
    const struct {
        MetaOperation equivalence;
        uint32_t size;
    } plain[] = {
        {&EquivalenceOfBytes<bool>, sizeof(bool)},         {&EquivalenceOfBytes<int8_t>, sizeof(int8_t)},
        {&EquivalenceOfBytes<uint8_t>, sizeof(uint8_t)},   {&EquivalenceOfBytes<int16_t>, sizeof(int16_t)},
        {&EquivalenceOfBytes<uint16_t>, sizeof(uint16_t)}, {&EquivalenceOfBytes<int32_t>, sizeof(int32_t)},
        {&EquivalenceOfBytes<uint32_t>, sizeof(uint32_t)}, {&EquivalenceOfBytes<float>, sizeof(float)},
        {&EquivalenceOfBytes<double>, sizeof(double)},
    };
    // The size must match along with the function, so a type of another size that borrows one of
    // these functions is not taken for plain bytes.
    for (const auto& candidate : plain)
        if (equivalence == candidate.equivalence && type->mClassSize == candidate.size)
            return true;
    return false;
}

bool MetaClassDescription::WorkOutPlainBytes() const {
    const bool plain = IsPlainBytesType(this);
    // Zero means not worked out yet, so both answers are stored as non-zero values. Relaxed order
    // is enough: threads that race here compute the same answer, and no other data is published
    // through this byte.
    __atomic_store_n(&mPlainBytesKind, plain ? kPlainBytes : kNotPlainBytes, __ATOMIC_RELAXED);
    return plain;
}

// The builders install the operations themselves, so a description rebuilt
// after a registry shutdown gets them again.
void MetaClassBuilder<bool>::Build(MetaClassDescription& d) { gBoolOps.InstallOn(d); }
// These builders run under the type's build lock and before Insert sets MetaFlag_Initialized.
// Another thread calling GetMetaClassDescription therefore gets the description only after its
// operations are in place.
void MetaClassBuilder<int8_t>::Build(MetaClassDescription& d) { gInt8Ops.InstallOn(d); }
void MetaClassBuilder<uint8_t>::Build(MetaClassDescription& d) { gUInt8Ops.InstallOn(d); }
void MetaClassBuilder<int16_t>::Build(MetaClassDescription& d) { gInt16Ops.InstallOn(d); }
void MetaClassBuilder<uint16_t>::Build(MetaClassDescription& d) { gUInt16Ops.InstallOn(d); }
void MetaClassBuilder<int32_t>::Build(MetaClassDescription& d) { gInt32Ops.InstallOn(d); }
void MetaClassBuilder<uint32_t>::Build(MetaClassDescription& d) { gUInt32Ops.InstallOn(d); }
void MetaClassBuilder<int64_t>::Build(MetaClassDescription& d) { gInt64Ops.InstallOn(d); }
void MetaClassBuilder<uint64_t>::Build(MetaClassDescription& d) { gUInt64Ops.InstallOn(d); }
void MetaClassBuilder<float>::Build(MetaClassDescription& d) { gFloatOps.InstallOn(d); }
void MetaClassBuilder<double>::Build(MetaClassDescription& d) { gDoubleOps.InstallOn(d); }
void MetaClassBuilder<String>::Build(MetaClassDescription& d) { gStringOps.InstallOn(d); }

void MetaClassBuilder<Symbol>::Build(MetaClassDescription& d) {
    // The member below claims a uint64_t at offset 0; this stops the build if Symbol ever grows
    // beyond that one value.
    static_assert(sizeof(Symbol) == sizeof(uint64_t));
    gSymbolCrcMember.mpName = "mCrc64";
    gSymbolCrcMember.mOffset = 0;
    gSymbolCrcMember.mFlags = 0;
    // The record is static and reused when the description is rebuilt, so the link is reset before
    // AddMember appends it to the new chain.
    gSymbolCrcMember.mpNextMember = nullptr;
    gSymbolCrcMember.mpNamedValues = nullptr;
    // Builds the uint64_t description now if it does not exist yet, so Symbol does not depend on
    // the registration order below.
    gSymbolCrcMember.mpMemberDesc = GetMetaClassDescription<uint64_t>();
    d.AddMember(&gSymbolCrcMember);
    gSymbolOps.InstallOn(d);
}

// Calling this again is harmless: a finished description is returned at once, and one zeroed by a
// registry shutdown is built and registered anew.
void RegisterIntrinsicMetaClassDescriptions() {
    GetMetaClassDescription<bool>();
    GetMetaClassDescription<int8_t>();
    GetMetaClassDescription<uint8_t>();
    GetMetaClassDescription<int16_t>();
    GetMetaClassDescription<uint16_t>();
    GetMetaClassDescription<int32_t>();
    GetMetaClassDescription<uint32_t>();
    GetMetaClassDescription<int64_t>();
    GetMetaClassDescription<uint64_t>();
    GetMetaClassDescription<float>();
    GetMetaClassDescription<double>();
    GetMetaClassDescription<String>();
    GetMetaClassDescription<Symbol>();
    // Flags and the types after it are built here as well, so they too can be found by name from
    // start-up.
    GetMetaClassDescription<Flags>();
    GetMetaClassDescription<DebugString>();
    GetMetaClassDescription<EnumBase>();
    GetMetaClassDescription<TextAlignmentType>();
    GetMetaClassDescription<EnumHTextAlignmentType>();
    GetMetaClassDescription<EnumVTextAlignmentType>();
}
