#pragma once

// An acting palette class: one state of a character (a mood or attitude)
// with its palette groups and palettes, owned outright. The class hands out
// the ids of its groups and palettes; its own id comes from its style guide.
// What always holds after its operations and after a read: at least one
// group, every palette's group and the default group name groups of the
// class. Its acting values inherit from the guide's. Main thread.

#include "GameEngine/acting/ActingOverridablePropOwner.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/UID.h"

#include <cstdint>
#include <memory>
#include <vector>

class ActingPalette;
class ActingPaletteGroup;

class ActingPaletteClass : public UID::Generator, public UID::Owner, public ActingOverridablePropOwner {
public:
    // The running side: the idles of the class's groups playing on agents
    // (PaletteClassStatus.h), and the per-frame sweep of ended ones
    // (PaletteClassMonitor.h).
    class PaletteClassStatus;
    class PaletteClassMonitor;

    static constexpr const char* kDefaultName = "please enter class name";
    static constexpr const char* kDefaultGroupName = "Default";
    static constexpr const char* kNewGroupPrefix = "New Group ";
    // mFlags: set before every write and after every read.
    static constexpr uint32_t kStreamed = 0x1;

    // With one group, "Default", as the default group.
    ActingPaletteClass();
    // Every member and copies of the groups and palettes, ids included.
    ActingPaletteClass(const ActingPaletteClass& other);
    // The same, keeping this class's parent.
    ActingPaletteClass& operator=(const ActingPaletteClass& other);
    // Deletes first every palette-class status that plays the class.
    ~ActingPaletteClass() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    // An empty name gives "New Group N", the first N no group has (any case).
    ActingPaletteGroup* AddPaletteGroup(const String& name);
    ActingPalette* AddPalette();
    void RemovePalette(int32_t paletteID);
    void DeleteAllPalettes();
    const std::vector<std::unique_ptr<ActingPalette>>& GetPalettes() const { return mPalettePtrs; }
    const std::vector<std::unique_ptr<ActingPaletteGroup>>& GetPaletteGroups() const { return mPaletteGroupPtrs; }
    void GetPalettesOfGroup(std::vector<ActingPalette*>& out, int32_t groupID) const;
    bool IsAnyResourceLoaded() const;
    ActingPalette* FindPalette(int32_t paletteID) const;
    ActingPaletteGroup* FindPaletteGroup(int32_t groupID) const;
    ActingPaletteGroup* FindPaletteGroupByName(const String& name) const;
    bool SetDefaultPaletteGroup(int32_t groupID);
    // Never the default group. Its palettes are deleted when asked, else
    // moved to the default group.
    void RemovePaletteGroup(int32_t groupID, bool bDeletePalettes);
    // The default group, else the first.
    ActingPaletteGroup* GetDefaultPaletteGroup() const;
    DCArray<String>& GetAlternateNames() { return mAlternateNames; }
    const DCArray<String>& GetAlternateNames() const { return mAlternateNames; }
    // The whole class into the destination, ids of groups and palettes
    // kept; the destination's own id comes from the generator and its
    // values inherit from `guideValues`.
    void CopyInto(ActingPaletteClass& destination, UID::Generator& generator,
                  const Handle<PropertySet>& guideValues) const;

    // Operation 74: the members, the palettes, the groups, then repairs.
    // Operation 75: the palettes' values inherit from the class's.
    // Operation 13: the groups' idles and transitions, then the palettes.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    static int32_t SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* stream);
    static int32_t LoadDependentResources(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData);

    String mName = kDefaultName;
    std::vector<std::unique_ptr<ActingPalette>> mPalettePtrs;
    std::vector<std::unique_ptr<ActingPaletteGroup>> mPaletteGroupPtrs;
    DCArray<String> mAlternateNames;
    int32_t mDefaultPaletteGroupID = UID::InvalidID;
    int32_t mTransientValue = -1;   // not stored
    Flags mFlags;
    bool mInstantChange = false;

private:
    void CopyContentsFrom(const ActingPaletteClass& other);
    ActingPaletteGroup* AppendGroup(const String& name);
    // After a read: every invariant restored; true when something was.
    bool Repair();
};

ENGINE_CLASS_TYPE_NAME(ActingPaletteClass);

template <>
struct MetaClassBuilder<ActingPaletteClass> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<ActingPaletteClass>;
extern template struct DCArrayMeta<ActingPaletteClass>;
