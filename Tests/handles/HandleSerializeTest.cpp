// Handles as described values: serialised by name, read back as the record
// of that name, compared, checksummed and converted from text and from other
// handles.

#include "HandleTestSupport.h"

#include "GameEngine/core/Crc.h"

#include "../support/ConsoleCapture.h"
#include "../support/StoredSymbol.h"

#include <functional>

using namespace HandleTest;

namespace {

// Treats handles as described values and takes them through streams, comparison, checksums and
// conversions. A handle is stored as the name of its record, so reading one back is a registry
// look-up, and equal GetHandleObjectInfo() pointers show that the same record was found. Most
// operations are called through PerformMetaOperation with a default function, as generic code
// would do. Doc and Owner have different file extensions, which lets the refusal tests offer a
// handle the name of another type's file. An empty handle and a handle on the null record are two
// different results here.
class HandleSerialize : public HandleFixture {};

TEST_F(HandleSerialize, TypedHandlesWriteTheirNameAloneAndReadBackTheRecordOfThatName) {
    Handle<Doc> handle(Locator("stored.tdoc"));
    const std::vector<uint8_t> bytes = WriteObject(handle);

    Handle<Doc> empty;
    const std::vector<uint8_t> emptyBytes = WriteObject(empty);
    ASSERT_FALSE(bytes.empty());
    // An empty handle writes as many bytes as a named one, so the size does not depend on the
    // length of the name.
    EXPECT_EQ(bytes.size(), emptyBytes.size()) << "the name is one 64-bit Symbol, no type follows";

    Handle<Doc> read;
    ASSERT_EQ(ReadObject(bytes, read), eMetaOp_Succeed);
    // The first handle is still alive, so the read has to find its record rather than make a
    // second one.
    EXPECT_EQ(read.GetHandleObjectInfo(), handle.GetHandleObjectInfo());
    EXPECT_EQ(read.GetTypeDescription(), DocType());

    // An empty name leaves the handle as it was.
    ASSERT_EQ(ReadObject(emptyBytes, read), eMetaOp_Succeed);
    // A stored empty name does not clear the target: read still holds the record from the first
    // read.
    EXPECT_EQ(read.GetHandleObjectInfo(), handle.GetHandleObjectInfo());
    // The same bytes read into a handle that was empty leave it empty, not on the null record.
    Handle<Doc> stillEmpty;
    ASSERT_EQ(ReadObject(emptyBytes, stillEmpty), eMetaOp_Succeed);
    EXPECT_TRUE(stillEmpty.IsEmpty());
}

TEST_F(HandleSerialize, UntypedHandlesCarryTheirTypeAndAShortStreamFails) {
    HandleBase handle;
    // HandleBase has no type at compile time, so the type given here has to travel in the stream.
    handle.SetObject(Locator("typed.tdoc"), DocType());
    const std::vector<uint8_t> bytes = WriteObject(handle);
    ASSERT_FALSE(bytes.empty());
    {
        HandleBase read;
        ASSERT_EQ(ReadObject(bytes, read), eMetaOp_Succeed);
        EXPECT_EQ(read.GetHandleObjectInfo(), handle.GetHandleObjectInfo());
        // The target started without a type, so this one can only have come from the stored type
        // value.
        EXPECT_EQ(read.GetTypeDescription(), DocType());
    }
    // Cut inside the type value: the read reports failure, the handle stays empty.
    std::vector<uint8_t> cut = bytes;
    // The stream ends with the 64-bit type value, so taking off four bytes leaves the name whole
    // and half of the type.
    cut.resize(cut.size() - 4);
    HandleBase partial;
    EXPECT_EQ(ReadObject(cut, partial), eMetaOp_Fail);
    // A complete name was read before the failure, yet it must not leave a half-set handle behind.
    EXPECT_TRUE(partial.IsEmpty());
}

TEST_F(HandleSerialize, ComparisonAndOrder) {
    Handle<Doc> a(Locator("a.tdoc"));
    Handle<Doc> b(Locator("b.tdoc"));
    Handle<Doc> a2 = a;
    HandleBase empty1, empty2;
    EXPECT_TRUE(empty1.Equals(empty2));
    EXPECT_FALSE(empty1.Equals(a));
    EXPECT_TRUE(a.Equals(a2));
    EXPECT_FALSE(a.Equals(b)) << "records without objects compare by identity";
    EXPECT_TRUE(empty1 < a);
    // The expected order is computed from the two Symbols, as Symbols need not sort like their
    // text.
    EXPECT_EQ(a < b, Symbol("a.tdoc") < Symbol("b.tdoc"));
    EXPECT_TRUE(a <= a2 && a >= a2);
    // A handle also compares directly with a Symbol, and being equal satisfies both relations.
    EXPECT_TRUE(a >= Symbol("a.tdoc") && a <= Symbol("a.tdoc"));

    // Two records holding one object are equal.
    Doc object;
    // Unlike a and b above, these two records have an object, and then the object decides instead
    // of the record.
    HandleBase first, second;
    Registry().SetObject(first, ResourceAddress(eResourceAddress_QbCache, Symbol("one")), &object, DocType());
    Registry().SetObject(second, ResourceAddress(eResourceAddress_QbCache, Symbol("two")), &object, DocType());
    EXPECT_NE(first.GetHandleObjectInfo(), second.GetHandleObjectInfo());
    EXPECT_TRUE(first.Equals(second));
    // The result starts as false, so a true afterwards must have been written by the operation.
    MetaEquivalenceRecord record = {false, &second};
    PerformMetaOperation(&first, GetMetaClassDescription<Handle<Doc>>(), nullptr, eMetaOpEquivalence,
                         MetaOpEquivalenceDefault, &record);
    EXPECT_TRUE(record.mbEqual);
    // Both records point at the stack object, so both have to let go of it before teardown unloads
    // them.
    first.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
    second.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);

    // Self-assignment keeps the record.
    HandleObjectInfo* const info = a.GetHandleObjectInfo();
    const int32_t refs = info->GetRefCount();
    const Handle<Doc>& same = a;
    // Goes through a const reference to the same handle. The count must end where it began,
    // without the record being lost on the way.
    a = same;
    EXPECT_EQ(a.GetHandleObjectInfo(), info);
    EXPECT_EQ(info->GetRefCount(), refs);
}

TEST_F(HandleSerialize, ChecksumCoversTheNameOfASetHandleOnly) {
    MetaClassDescription* const type = GetMetaClassDescription<Handle<Doc>>();
    Handle<Doc> handle(Locator("sum.tdoc"));
    // The record holds a running checksum. Starting from 0x1234 instead of zero shows that the
    // name is added to the value already there.
    MetaComputeChecksumRecord record = {0x1234, false};
    PerformMetaOperation(&handle, type, nullptr, eMetaOpComputeChecksum, MetaOperation_ComputeChecksum, &record);
    const uint64_t crc = Symbol("sum.tdoc").GetCRC();
    uint8_t bytes[8];
    // Lays the CRC out with the lowest byte first: 0x1122334455667788 gives 88, 77 and so on up to
    // 11. The expected checksum thus does not depend on the machine's byte order.
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(crc >> (8 * i));
    EXPECT_EQ(record.mCrc, Crc32(0x1234, bytes, 8));

    Handle<Doc> empty;
    record.mCrc = 0x1234;
    PerformMetaOperation(&empty, type, nullptr, eMetaOpComputeChecksum, MetaOperation_ComputeChecksum, &record);
    // An empty handle adds nothing, not even eight zero bytes, so the starting value comes back
    // unchanged.
    EXPECT_EQ(record.mCrc, 0x1234u);
}

TEST_F(HandleSerialize, FromStringAddsTheTypesExtension) {
    MetaClassDescription* const type = GetMetaClassDescription<Handle<Doc>>();
    EXPECT_TRUE(type->HasFlags(MetaFlag_Handle));
    // The base class appears as a member, so generic code can reach the HandleBase part of a typed
    // handle.
    EXPECT_NE(type->FindMember("Baseclass_HandleBase"), nullptr);

    struct Case {
        const char* text;
        const char* after;     // the text as the operation leaves it
        const char* name;      // the handle's name, or null for the empty handle
        int32_t result;
    };
    // A name without a dot gets ".tdoc", one ending in a dot gets just "tdoc", and one that has
    // the extension stays as it is. The text " (empty)", with its leading space, succeeds with an
    // empty handle, while an unknown extension fails and leaves the text alone.
    const Case cases[] = {
        {"plain", "plain.tdoc", "plain.tdoc", eMetaOp_Succeed},
        {"dot.", "dot.tdoc", "dot.tdoc", eMetaOp_Succeed},
        {"has.tdoc", "has.tdoc", "has.tdoc", eMetaOp_Succeed},
        {" (empty)", " (empty)", nullptr, eMetaOp_Succeed},
        {"other.unknownext", "other.unknownext", nullptr, eMetaOp_Fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Handle<Doc> handle;
        // A fresh copy for each case, because the operation writes the completed name back into
        // the text it is given.
        String text(c.text);
        EXPECT_EQ(PerformMetaOperation(&handle, type, nullptr, eMetaOpFromString, MetaOperation_FromStringDefault,
                                       &text),
                  c.result);
        EXPECT_EQ(text, c.after);
        if (c.name) {
            EXPECT_EQ(handle.GetObjectName(), Symbol(c.name));
            EXPECT_EQ(handle.GetTypeDescription(), DocType());
        } else {
            // Covers the case that succeeds with no name as well as the one that fails; the result
            // code alone tells them apart.
            EXPECT_TRUE(handle.IsEmpty());
        }
    }
}

// A typed handle given a name whose extension names another type, in each
// way a name from outside becomes one: the handle stays empty, the refusal
// names both types, and the name's own type still gets its record.
TEST_F(HandleSerialize, TypedHandlesRefuseANameOfAnotherTypesFile) {
    MetaClassDescription* const type = GetMetaClassDescription<Handle<Doc>>();
    // The cases use different names because the Owner record made at the end of a round may still
    // be registered in the next, where the check that nothing is registered would find it.
    const struct {
        const char* way;
        const char* name;
        std::function<int32_t(Handle<Doc>&, const String&)> read;
        int32_t result;
    } cases[] = {
        {"from text", "text.towner",
         [type](Handle<Doc>& handle, const String& name) {
             // The operation takes a text it may change, and name is const, so it works on a copy.
             String text = name;
             return PerformMetaOperation(&handle, type, nullptr, eMetaOpFromString, MetaOperation_FromStringDefault,
                                         &text);
         },
         eMetaOp_Fail},
        {"converted from a String", "converted.towner",
         [type](Handle<Doc>& handle, const String& name) {
             MetaConvertFromRecord record = {&name, GetMetaClassDescription<String>()};
             return PerformMetaOperation(&handle, type, nullptr, eMetaOpConvertFrom, MetaOperation_ConvertFrom,
                                         &record);
         },
         eMetaOp_Fail},
        // The bytes were read whole: the stream has not failed.
        {"read from an old stream's text", "stored.towner",
         [](Handle<Doc>& handle, const String& name) {
             // A version 4 stream stores the name as text, so the extension is there to be
             // checked, unlike with a stored Symbol.
             return ReadObject(Version4File(MetaStreamTest::ByteWriter().Str(name.c_str()).bytes), handle);
         },
         eMetaOp_Succeed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        const String name(c.name);
        // Created anew in each round and before the read, so the message found below belongs to
        // this case.
        ConsoleCapture console;
        Handle<Doc> handle;
        EXPECT_EQ(c.read(handle, name), c.result);
        EXPECT_TRUE(handle.IsEmpty());
        EXPECT_FALSE(Registry().Contains(ResourceAddress::ConstructFromString(name))) << "nothing is registered";
        EXPECT_NE(console.Text().find("\"" + std::string(name.c_str()) +
                                      "\" is a file of type HandleTest::Owner, not of type HandleTest::Doc"),
                  std::string::npos)
            << console.Text();
        // Had the refused name been registered as a Doc, this handle would get the null record and
        // its type would not be Owner.
        const Handle<Owner> owner(ResourceAddress::ConstructFromString(name));
        EXPECT_EQ(owner.GetTypeDescription(), GetMetaClassDescription<Owner>());
    }
}

// A Symbol carries no extension: the file the locations hold under it names
// the type. A typed handle of a Symbol of another type's file, stored or
// handed over, registers nothing, so the file's own type still gets its
// record; a Symbol of a file of the handle's own type reads as before.
TEST_F(HandleSerialize, TypedHandlesRefuseASymbolOfAnotherTypesFile) {
    using MetaStreamTest::ByteWriter;
    using MetaStreamTest::MakeVersion5;
    const std::string owned = "held.towner";
    // The file has to exist because its name in the folder is what reveals the type. Its single
    // byte is no valid resource, and the test never asks for the object.
    WriteFile(owned, {0});
    WriteFile("fine.tdoc", {0});
    const uint64_t docType = StoredSymbol("HandleTest::Doc");
    const struct {
        const char* way;
        std::function<void(HandleBase&, const std::string&)> read;
    } cases[] = {
        {"typed, from a stream",
         [](HandleBase& handle, const std::string& name) {
             // The stream holds the 64-bit name alone, since the type is known from Handle<Doc>.
             // The result is then passed to the common HandleBase so that all cases can be checked
             // alike.
             Handle<Doc> read;
             ReadObject(MakeVersion5(ByteWriter().U64(StoredSymbol(name)).bytes), read);
             handle.Assign(read);
         }},
        {"untyped, with the type stored",
         [docType](HandleBase& handle, const std::string& name) {
             // An untyped handle reads two values, the name and then the type. The stored type
             // says Doc while the file belongs to Owner.
             ReadObject(MakeVersion5(ByteWriter().U64(StoredSymbol(name)).U64(docType).bytes), handle);
         }},
        {"handed over as a Symbol",
         [this](HandleBase& handle, const std::string& name) {
             // No stream is involved here: the registry gets the address and the type directly and
             // must refuse in the same way.
             Registry().GetHandle(handle, Locator(name.c_str()), DocType());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        // All cases share the same two file names, so records left by the previous round have to
        // go first. Otherwise its Owner record would make the Contains check fail.
        DropUnreferencedRecords();
        {
            ConsoleCapture console;
            HandleBase handle;
            c.read(handle, owned);
            // No type means that the handle holds no Doc record, however the name arrived.
            EXPECT_EQ(handle.GetTypeDescription(), nullptr);
            EXPECT_FALSE(Registry().Contains(Locator(owned.c_str()))) << "nothing is registered";
            EXPECT_NE(console.Text().find("\"" + owned + "\" is a file of type HandleTest::Owner, not of type HandleTest::Doc"),
                      std::string::npos)
                << console.Text();
            // This handle ends with the inner scope, which lets the next round's
            // DropUnreferencedRecords remove its record.
            const Handle<Owner> owner(Locator(owned.c_str()));
            EXPECT_EQ(owner.GetTypeDescription(), GetMetaClassDescription<Owner>());
        }
        HandleBase fine;
        // The same route with a file of the right type must work, which shows that the refusal
        // depends on the file's type and not on the route.
        c.read(fine, "fine.tdoc");
        EXPECT_EQ(fine.GetTypeDescription(), DocType());
        EXPECT_EQ(fine.GetObjectName(), Symbol("fine.tdoc"));
    }
}

TEST_F(HandleSerialize, ConvertFromTextAndOtherHandles) {
    MetaClassDescription* const type = GetMetaClassDescription<Handle<Doc>>();
    HandleObjectInfo* const null = HandleObjectInfoRegistry::GetNullRecord();

    Handle<Doc> fromText;
    String text("conv.tdoc");
    // The record names the source value and its type; the operation uses the type to tell a String
    // from a handle.
    MetaConvertFromRecord record = {&text, GetMetaClassDescription<String>()};
    EXPECT_EQ(PerformMetaOperation(&fromText, type, nullptr, eMetaOpConvertFrom, MetaOperation_ConvertFrom, &record),
              eMetaOp_Succeed);
    EXPECT_EQ(fromText.GetObjectName(), Symbol("conv.tdoc"));

    Handle<Doc> fromHandle;
    record = {&fromText, type};
    PerformMetaOperation(&fromHandle, type, nullptr, eMetaOpConvertFrom, MetaOperation_ConvertFrom, &record);
    // Converting from a handle shares the source's record, with no detour through its name needed
    // in the test.
    EXPECT_EQ(fromHandle.GetHandleObjectInfo(), fromText.GetHandleObjectInfo());

    // Empty sources give the null record, not the empty handle.
    Handle<Doc> fromEmpty;
    String nothing;
    record = {&nothing, GetMetaClassDescription<String>()};
    PerformMetaOperation(&fromEmpty, type, nullptr, eMetaOpConvertFrom, MetaOperation_ConvertFrom, &record);
    // Differs from reading an empty name from a stream, which leaves the handle untouched.
    EXPECT_EQ(fromEmpty.GetHandleObjectInfo(), null);

    // A name held by another type converts to the null record.
    Handle<Owner> owner(Locator("conv.tdoc"));
    // The handle fromText still holds "conv.tdoc" as a Doc, so asking for the same name as an
    // Owner cannot create a second record.
    EXPECT_EQ(owner.GetHandleObjectInfo(), null);
}

} // namespace
