#pragma once

// The dialog system settings ("dss", one resource named
// "dialog_system_settings.dss"): for the user and the production property
// sets of dialog objects, a map of group definitions. Each definition names a
// property set and the objects it applies to; every object it applies to
// gets that set as a parent of its own set of that kind.
//
// Stored form of a map: an int32 count, then each definition by its
// description (its id base, mGroupCat, mVer, mhProps). A map is written
// sorted by the name of mhProps, each named set once. Main thread only.

#include "GameEngine/dialog/DlgObjectProps.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/meta/UID.h"

#include <cstdint>
#include <memory>
#include <vector>

class PropertySet;

class DlgObjectPropsMap : public UID::Generator {
public:
    // Group categories; any other value is the node kind or child type of
    // the objects it applies to.
    enum : int32_t { eEveryObject = 1000, eEveryNode = 1001, eEveryChild = 1002, eEveryFolder = 1003 };

    class GroupDefinition : public UID::Owner {
    public:
        MetaClassDescription* GetMetaClassDescription() const override;

        int32_t mGroupCat = eEveryObject;
        int32_t mVer = 2;
        Handle<PropertySet> mhProps;
    };
    using GroupList = std::vector<std::unique_ptr<GroupDefinition>>;

    DlgObjectPropsMap() = default;
    DlgObjectPropsMap(const DlgObjectPropsMap& other) : UID::Generator() { Assign(other); }
    DlgObjectPropsMap& operator=(const DlgObjectPropsMap&) = delete;
    ~DlgObjectPropsMap() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;

    void Clear() { mGroups.clear(); }
    // A new definition with the defaults and the map's next id no definition
    // holds, at the end.
    GroupDefinition* AddGroupDefinition();
    void RemoveGroupDefinition(int32_t id);
    GroupDefinition* FindGroupDefinition(int32_t id) const;
    // The other's definitions in its order, with its ids; ids issued later
    // follow the larger of the two counters.
    void Assign(const DlgObjectPropsMap& other);
    const GroupList& GetGroupDefinitions() const { return mGroups; }

    // Append, in map order, the set of every definition that applies to a
    // node of that kind, a child of that type, or a folder; true when any
    // was appended.
    bool CollectForNode(int32_t nodeType, std::vector<Handle<PropertySet>>& out) const;
    bool CollectForChild(int32_t childType, std::vector<Handle<PropertySet>>& out) const;
    bool CollectForOther(std::vector<Handle<PropertySet>>& out) const;

private:
    friend struct DlgObjectPropsMapStream;

    template <class Applies>
    bool CollectWhere(Applies applies, std::vector<Handle<PropertySet>>& out) const;

    GroupList mGroups;
};

class DlgSystemSettings {
public:
    static constexpr const char* kExtension = "dss";
    static constexpr const char* kResourceName = "dialog_system_settings.dss";

    // An empty production map; the user map gives every child the choice
    // presentation set.
    DlgSystemSettings();

    // The user map for kind 1, the production map for 2, else null.
    DlgObjectPropsMap* GetMap(int32_t kind);
    static Handle<DlgSystemSettings> GetSettingsHandle();

    DlgObjectPropsMap mPropsMapUser;
    DlgObjectPropsMap mPropsMapProduction;
};

// The group sets of that kind that apply: nothing when the settings resource
// does not load or has no map of that kind. Appends to parents.
void CollectDlgNodePropsParents(int32_t kind, int32_t nodeType, std::vector<Handle<PropertySet>>& parents);
void CollectDlgChildPropsParents(int32_t kind, int32_t childType, std::vector<Handle<PropertySet>>& parents);
void CollectDlgFolderPropsParents(int32_t kind, std::vector<Handle<PropertySet>>& parents);

ENGINE_CLASS_TYPE_NAME(DlgObjectPropsMap);
ENGINE_TYPE_NAME(DlgObjectPropsMap::GroupDefinition, "class DlgObjectPropsMap::GroupDefinition");
ENGINE_CLASS_TYPE_NAME(DlgSystemSettings);

// Members: the id base, mGroupCat, mVer, mhProps.
template <>
struct MetaClassBuilder<DlgObjectPropsMap::GroupDefinition> {
    static void Build(MetaClassDescription& description);
};

// No members: its own stream holds the definitions.
template <>
struct MetaClassBuilder<DlgObjectPropsMap> {
    static void Build(MetaClassDescription& description);
};

// Extension "dss"; members mPropsMapUser, mPropsMapProduction.
template <>
struct MetaClassBuilder<DlgSystemSettings> {
    static void Build(MetaClassDescription& description);
};
