// Locked handles as described values and as array elements: stored in the
// general handle form (name and type, or the name's text in old streams),
// one lock taken by a read, and one lock and one reference per copy.

#include "HandleTestSupport.h"

#include "GameEngine/containers/DCArray.h"

#include "../support/StoredSymbol.h"

#include <functional>
#include <memory>

using namespace HandleTest;
using MetaStreamTest::ByteWriter;
using MetaStreamTest::FirstSection;

namespace {

// Tests for HandleLock, a handle that also holds a lock on its record. They check its type
// description, the bytes it is stored as, and the lock and reference counts after reads, array
// copies and conversions. Each test keeps a plain handle to the record, which adds a reference but
// no lock, so changes in the lock count come from the HandleLock objects alone. Baselines are
// taken before each step and checked again once the objects are gone.
class HandleLockStore : public HandleFixture {};

constexpr const char* kStoredName = "stored.tdoc";
// Doc's run-time name with "struct " taken out.
constexpr const char* kDocTypeName = "HandleTest::Doc";

// Wraps raw body bytes in a version 5 file whose header lists HandleLock<Doc> as the only type, so
// that a test can choose the stored bytes itself.
std::vector<uint8_t> Version5File(const std::vector<uint8_t>& body) {
    return MetaStreamTest::MakeVersion5(body, {}, {}, {MetaStreamTest::VersionInfoOf<HandleLock<Doc>>()});
}

TEST_F(HandleLockStore, DescriptionIsABasicTypeWithTheGeneralHandleOperations) {
    MetaClassDescription* const description = GetMetaClassDescription<HandleLock<Doc>>();
    EXPECT_STREQ(description->mpTypeInfoName, "class HandleLock<struct HandleTest::Doc>");
    EXPECT_EQ(description->mHash.GetCRC(), StoredSymbol("HandleLock<HandleTest::Doc>"));
    EXPECT_TRUE(description->HasFlags(MetaFlag_BasicType));
    EXPECT_FALSE(description->HasFlags(MetaFlag_Handle)) << "not stored as Handle<T>";
    EXPECT_EQ(description->mpFirstMember, nullptr);
    for (const int32_t id : {eMetaOpSerialize, eMetaOpComputeChecksum, eMetaOpFromString, eMetaOpEquivalence,
                             eMetaOpConvertFrom})
        EXPECT_NE(description->GetOperation(id), nullptr) << "operation " << id;
    // Unlike Handle<T>, a lock cannot be blended, so this operation is absent.
    EXPECT_EQ(description->GetOperation(eMetaOpCreateComputedValue), nullptr);
}

TEST_F(HandleLockStore, WritesTheNameAndTypeOfASetHandleAndOneZeroForAnEmptyOne) {
    // A set handle takes 16 bytes, the name Symbol and then the type Symbol. An empty one takes 8:
    // a zero name ends the value and no type follows.
    const struct {
        const char* name;
        const char* resource;   // null: empty
        std::vector<uint8_t> stored;
    } cases[] = {
        {"set", kStoredName, ByteWriter().U64(StoredSymbol(kStoredName)).U64(StoredSymbol(kDocTypeName)).bytes},
        {"empty", nullptr, ByteWriter().U64(0).bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandleLock<Doc> lock;
        if (c.resource)
            lock = Handle<Doc>(Locator(c.resource));
        EXPECT_EQ(FirstSection(WriteObject(lock)), c.stored);
    }
}

TEST_F(HandleLockStore, ReadingPointsAtTheNamedRecordAndTakesOneLock) {
    const Handle<Doc> held(Locator(kStoredName));
    HandleObjectInfo* const record = held.GetHandleObjectInfo();
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"version 5: name and type Symbols",
         Version5File(ByteWriter().U64(StoredSymbol(kStoredName)).U64(StoredSymbol(kDocTypeName)).bytes)},
        {"version 4: the name's text", Version4File(ByteWriter().Str(kStoredName).bytes)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each row, outside the inner scope, so the checks after that scope show
        // that the destructor returned both the lock and the reference.
        const int32_t locks = record->GetLockCount();
        const int32_t references = record->GetRefCount();
        {
            HandleLock<Doc> lock;
            ASSERT_EQ(ReadObject(c.file, lock), eMetaOp_Succeed);
            EXPECT_EQ(lock.GetHandleObjectInfo(), record);
            EXPECT_EQ(record->GetLockCount(), locks + 1);
            EXPECT_EQ(record->GetRefCount(), references + 1);
            // The same record read again keeps the one lock.
            ASSERT_EQ(ReadObject(c.file, lock), eMetaOp_Succeed);
            EXPECT_EQ(record->GetLockCount(), locks + 1);
        }
        EXPECT_EQ(record->GetLockCount(), locks);
        EXPECT_EQ(record->GetRefCount(), references);
    }
}

TEST_F(HandleLockStore, AZeroNameLeavesTheLockAsItWas) {
    const Handle<Doc> held(Locator(kStoredName));
    HandleObjectInfo* const record = held.GetHandleObjectInfo();
    HandleLock<Doc> lock(held);
    ASSERT_EQ(record->GetLockCount(), 1);
    // The body is the 8 zero bytes an empty handle writes. Reading them succeeds without clearing
    // the target, so a lock that must end up empty has to start empty.
    ASSERT_EQ(ReadObject(Version5File(ByteWriter().U64(0).bytes), lock), eMetaOp_Succeed);
    EXPECT_EQ(lock.GetHandleObjectInfo(), record);
    EXPECT_EQ(record->GetLockCount(), 1);
}

// Copying an array of locks copies each element with its own lock and
// reference; growing moves them without counting twice; destroying the copy
// gives them back.
TEST_F(HandleLockStore, ArrayCopiesTakeALockAndAReferencePerElement) {
    using LockArray = DCArray<HandleLock<Doc>>;
    const Handle<Doc> first(Locator("first.tdoc"));
    const Handle<Doc> second(Locator("second.tdoc"));
    LockArray array;
    *array.AddElement() = first;
    *array.AddElement() = second;
    array.AddElement();   // empty: nothing to count
    HandleObjectInfo* const records[] = {first.GetHandleObjectInfo(), second.GetHandleObjectInfo()};
    // This baseline already includes the references of the array's own elements; only those of
    // further copies are added to it.
    const int32_t references = records[0]->GetRefCount();
    ASSERT_EQ(records[1]->GetRefCount(), references);
    // Takes the number of live copies of the array. The 1 is the lock held by the original array,
    // so with one copy each record has 2 locks.
    auto expectCopies = [&](int32_t copies) {
        for (HandleObjectInfo* const record : records) {
            EXPECT_EQ(record->GetLockCount(), 1 + copies);
            EXPECT_EQ(record->GetRefCount(), references + copies);
        }
    };
    expectCopies(0);

    MetaClassDescription* const type = GetMetaClassDescription<LockArray>();
    const struct {
        const char* name;
        std::function<std::shared_ptr<LockArray>(const LockArray&)> copy;
    } cases[] = {
        {"copy constructor", [](const LockArray& source) { return std::make_shared<LockArray>(source); }},
        {"assignment",
         [](const LockArray& source) {
             auto copy = std::make_shared<LockArray>();
             *copy = source;
             return copy;
         }},
        {"described copy",
         [type](const LockArray& source) {
             // mpNew returns a block with a finished object in it. That object is destroyed first
             // so that the copy constructor gets raw memory, and mpDelete later ends the copy and
             // frees the block.
             void* const block = type->mpObjectOperations->mpNew();
             type->mpObjectOperations->mpDestroy(block);
             type->mpObjectOperations->mpCopyConstruct(block, &source);
             return std::shared_ptr<LockArray>(static_cast<LockArray*>(block),
                                               [type](LockArray* made) { type->mpObjectOperations->mpDelete(made); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<LockArray> copy = c.copy(array);
        ASSERT_EQ(copy->mSize, 3);
        expectCopies(1);
        // Growing beyond the three elements moves them to new storage; a move that copied without
        // releasing the old elements would show as extra locks here.
        ASSERT_TRUE(copy->Resize(10));
        expectCopies(1);
        // Removing the first element gives back only the copy's lock on the first record, 2 to 1,
        // while the second record keeps both.
        copy->DoRemoveElement(0);
        EXPECT_EQ(records[0]->GetLockCount(), 1);
        EXPECT_EQ(records[1]->GetLockCount(), 2);
        // This is the only owner of the copy, so the array is destroyed here and its remaining
        // elements give back what they hold.
        copy.reset();
        expectCopies(0);
    }
}

// Conversion and text go through Handle<T>'s rules; the lock follows the
// record the handle ends on, and a lock converts into a plain handle.
TEST_F(HandleLockStore, ConvertingAndParsingLockTheRecordTheyReach) {
    const Handle<Doc> held(Locator(kStoredName));
    HandleObjectInfo* const record = held.GetHandleObjectInfo();
    const HandleLock<Doc> source(held);
    ASSERT_EQ(record->GetLockCount(), 1);
    MetaClassDescription* const lockType = GetMetaClassDescription<HandleLock<Doc>>();
    MetaClassDescription* const handleType = GetMetaClassDescription<Handle<Doc>>();
    String name(kStoredName);
    // The name lacks .tdoc, yet parsing must still reach the record of stored.tdoc.
    String bareName("stored");
    // Each row fills only one of from and text, and the loop passes text when it is set. Two locks
    // are the source's and the target's; the row with a plain handle as target expects only the
    // source's 1.
    const struct {
        const char* name;
        MetaClassDescription* target;
        int32_t id;
        MetaConvertFromRecord from;   // for operation 6
        String* text;                 // for operation 10
        int32_t locksOnTheRecord;
    } cases[] = {
        {"lock from text", lockType, eMetaOpConvertFrom, {&name, GetMetaClassDescription<String>()}, nullptr, 2},
        {"lock from a handle", lockType, eMetaOpConvertFrom, {&held, handleType}, nullptr, 2},
        {"lock from a lock", lockType, eMetaOpConvertFrom, {&source, lockType}, nullptr, 2},
        {"handle from a lock", handleType, eMetaOpConvertFrom, {&source, lockType}, nullptr, 1},
        {"lock from a name without its extension", lockType, eMetaOpFromString, {}, &bareName, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            HandleLock<Doc> target;   // a HandleBase either way, with or without the lock
            void* const argument = c.text ? static_cast<void*>(c.text) : const_cast<MetaConvertFromRecord*>(&c.from);
            EXPECT_EQ(PerformMetaOperation(&target, c.target, nullptr, c.id, nullptr, argument), eMetaOp_Succeed);
            EXPECT_EQ(target.GetHandleObjectInfo(), record);
            EXPECT_EQ(record->GetLockCount(), c.locksOnTheRecord);
            // In this row the target got its record through the rules of a plain handle, without a
            // lock. Left set, the destructor of HandleLock would give back a lock never taken and
            // the count below would be 0 instead of 1.
            if (c.target == handleType)
                static_cast<HandleBase&>(target).Clear();   // it holds no lock to give back
        }
        EXPECT_EQ(record->GetLockCount(), 1);
    }
}

} // namespace
