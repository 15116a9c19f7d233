#pragma once

// Dialog objects' property sets and the dialog system settings under test:
// the property-set fixture, objects held under resource names as if loaded,
// a stand-in owner that asks the settings as a node, a child or a folder
// does, and the stored pieces of a settings file built from its layout.

#include "../metastream/MetaStreamTestSupport.h"
#include "../properties/PropertyTestSupport.h"

#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/dialog/DlgObjectProps.h"
#include "GameEngine/dialog/DlgSystemSettings.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace DlgPropsTest {
struct PropsHolder;
}

ENGINE_STRUCT_TYPE_NAME(DlgPropsTest::PropsHolder);

namespace DlgPropsTest {

using MetaStreamTest::Bytes;
using MetaStreamTest::ByteWriter;
using SetNames = std::vector<std::string>;

// The object is the loaded resource of that name while this lives.
class ScopedHold {
public:
    template <class T>
    ScopedHold(const char* name, T* object) {
        HandleObjectInfoRegistry::Get()->SetObject(mHandle, ResourceAddress::ConstructFromString(String(name)), object,
                                                   GetMetaClassDescription<T>());
    }
    ~ScopedHold() {
        if (HandleObjectInfo* const info = mHandle.GetHandleObjectInfo())
            info->SetHandleObjectPointer(nullptr);
    }
    ScopedHold(const ScopedHold&) = delete;
    ScopedHold& operator=(const ScopedHold&) = delete;

private:
    HandleBase mHandle;
};

// Stands in for a node, a child or a folder, which ask the settings so.
struct PropsHolder : DlgObjectPropsOwner {
    enum Kind { eNode, eChild, eFolder };

    PropsHolder(Kind kind = eNode, int32_t type = 0) : mKind(kind), mType(type) {}

    void CollectPropsParents(int32_t kind, std::vector<Handle<PropertySet>>& parents) const override {
        if (mKind == eNode)
            CollectDlgNodePropsParents(kind, mType, parents);
        else if (mKind == eChild)
            CollectDlgChildPropsParents(kind, mType, parents);
        else
            CollectDlgFolderPropsParents(kind, parents);
    }

    // Stored as the owner base alone.
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        static MetaMemberDescription base;
        MetaStreamTest::AddMember(description, base, "Baseclass_DlgObjectPropsOwner",
                                  BaseOffset<PropsHolder, DlgObjectPropsOwner>(), GetMetaClassDescription<DlgObjectPropsOwner>(),
                                  MemberFlag_BaseClass);
    }

    Kind mKind;
    int32_t mType;
};

// The texts of a set's parents' names, in parent order.
inline SetNames ParentNames(const PropertySet* set) {
    SetNames names;
    if (set) {
        for (const PropertySet::ParentInfo& entry : set->GetParentList()) {
            names.emplace_back(SymbolTexts::Describe(entry.mhParent.GetObjectName()).c_str());
        }
    }
    return names;
}

// A group definition as stored: the id base in a block, the category, the
// version, the set's handle in a block.
inline Bytes StoredGroup(int32_t id, int32_t category, const char* set, int32_t version = 2) {
    ByteWriter group;
    group.Block(ByteWriter().I32(id).bytes).I32(category).I32(version).Block(ByteWriter().U64(StoredSymbol(set)).bytes);
    return group.bytes;
}

// A map as stored: the count, then the groups.
inline Bytes StoredMap(const std::vector<Bytes>& groups, int32_t count = -2) {
    ByteWriter map;
    map.I32(count == -2 ? int32_t(groups.size()) : count);
    for (const Bytes& group : groups)
        map.Append(group);
    return map.bytes;
}

class DlgPropsFixture : public PropertyTest::PropertyFixture {
protected:
    void SetUp() override {
        PropertyTest::PropertyFixture::SetUp();
        ASSERT_TRUE(services.ok);
        GetMetaClassDescription<DlgSystemSettings>();
        GetMetaClassDescription<PropsHolder>();
    }

    // A new empty set of the fixture, known by that name, which a handle
    // made from the name finds.
    PropertySet* NamedSet(const char* name) {
        SymbolTexts::Remember(Symbol(name), name);
        PropertySet* const set = NewSet();
        mHolds.emplace_back(new ScopedHold(name, set));
        return set;
    }
    void TearDown() override {
        mHolds.clear();
        PropertyTest::PropertyFixture::TearDown();
    }

    MetaStreamTest::ContainerServices services;
    ConsoleCapture console;
    std::vector<std::unique_ptr<ScopedHold>> mHolds;
};

// A group definition as a test names it: its category and its set.
struct Group {
    int32_t category;
    const char* set;
};

// The map holds just these groups, with ids from its own counter.
inline void FillMap(DlgObjectPropsMap& map, std::initializer_list<Group> groups) {
    map.Clear();
    for (const Group& group : groups) {
        DlgObjectPropsMap::GroupDefinition* const added = map.AddGroupDefinition();
        added->mGroupCat = group.category;
        added->mhProps = Handle<PropertySet>(Symbol(group.set));
    }
}

} // namespace DlgPropsTest
