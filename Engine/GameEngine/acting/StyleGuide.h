#pragma once

// A style guide ("style"): the acting repertoire of one kind of character,
// a list of palette classes (moods) that the guide owns, the id of its
// default class and the guide-wide acting values at the root of the
// inheritance chain (resource, palette, class, guide). The guide hands out
// its classes' ids.
//
// Reading repairs what it can (an earlier form holding the classes by value,
// classes without ids, a dangling default) and marks the stream converted;
// no repair fails a load. Main thread.
//
// The project's auto-acting settings ("project_auto_acting.prop") belong to
// the style guides too: 35 keys of project-wide tuning for acting, look-ats
// and style idles, which walk animators and chore instances read through the
// preferences (the project's "project_*.prop" files are their parents).

#include "GameEngine/acting/ActingOverridablePropOwner.h"
#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/UID.h"

#include <cstdint>
#include <memory>
#include <vector>

class MergeInGuideInfo;
class PropertySet;
class ResourceConcreteLocation;
class String;

class StyleGuide : public UID::Generator, public ActingOverridablePropOwner {
public:
    static constexpr const char* kExtension = "style";
    // mFlags: written in the current form (classes as a counted list after
    // the members).
    static constexpr uint32_t kCurrentForm = 0x1;
    static constexpr const char* kUserPaletteClassName = "__uSeR_pAl_cLaSS___";

    // Every acting key at its default, then the project's auto-acting
    // defaults from the preferences when they exist.
    StyleGuide();
    StyleGuide(const StyleGuide&) = delete;
    StyleGuide& operator=(const StyleGuide&) = delete;
    ~StyleGuide() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    // ---- Look-ups: the first match in list order ----
    const std::vector<std::unique_ptr<ActingPaletteClass>>& GetPaletteClasses() const { return mPaletteClassPtrs; }
    int32_t GetPaletteClassCount() const { return int32_t(mPaletteClassPtrs.size()); }
    // The id of the class at that index, or UID::InvalidID.
    int32_t GetPaletteClassUID(int32_t index) const;
    ActingPaletteClass* GetDefaultPaletteClass() const;
    ActingPaletteClass* FindPaletteClassByID(int32_t id) const;
    // By name, then by alternate name, ignoring case.
    ActingPaletteClass* FindPaletteClass(const String& name) const;

    // ---- Changes ----
    // A new class with the next id, inheriting from the guide's values; the
    // default when asked and it is the only one.
    ActingPaletteClass* CreatePaletteClass(bool bSetDefaultIfOnly);
    bool SetDefaultPaletteClass(int32_t id);
    // The class named kUserPaletteClassName, made on first use.
    ActingPaletteClass* GetUserPaletteClass();
    // Every class of that id; a removed default passes to the first left.
    void RemovePaletteClass(int32_t id);
    // Every class keeps its groups and loses its palettes.
    void ClearPalettes();
    // Every class's transient value to -1; the number of classes.
    int32_t ResetTransientValues();
    // The destination ends with this guide's classes, ids and default.
    StyleGuide& CopyTo(StyleGuide& destination) const;
    // Adds the classes of the info's source guide (with new ids); see
    // MergeInGuideInfo.h.
    void MergeIn(const MergeInGuideInfo& info);
    // Each class's name and " ", then "Default: ", the default's name, " ".
    void WriteSummary(String& out) const;

    // Operation 74: the members, then the classes; repairs on read.
    // Operation 75: each class's values inherit from the guide's.
    // Operation 13: every class's.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    static int32_t SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* stream);
    static int32_t LoadDependentResources(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData);
    // Engine shutdown: nothing to release.
    static void Shutdown() {}

    static constexpr const char* kProjectAutoActingFileName = "project_auto_acting.prop";
    static constexpr int32_t kProjectAutoActingKeyCount = 35;
    // Fills the set with the auto-acting keys at their defaults, in order.
    static void BuildProjectAutoActingDefaults(PropertySet& set);
    // Writes "project_auto_acting.prop" with the defaults into the location,
    // or brings the file it holds up to date: missing keys are added, keys of
    // another type converted, and the file saved only when something changed.
    static void CreateProjectAutoActingSettings(ResourceConcreteLocation& location);

    std::vector<std::unique_ptr<ActingPaletteClass>> mPaletteClassPtrs;
    int32_t mDefPaletteClassID = UID::InvalidID;
    bool mbGeneratesLookAts = true;
    Flags mFlags;
    int32_t mDefPaletteClassIndex = -1;           // earlier form of the default
    DCArray<ActingPaletteClass> mPaletteClasses;   // earlier form of the classes; empty but while read

private:
    void DeletePaletteClasses();
    // The legacy classes moved into the pointer list; true when there were any.
    bool ConvertLegacyClasses();
    // After a read: a valid default; true when something was repaired.
    bool RepairDefault();
};

ENGINE_CLASS_TYPE_NAME(StyleGuide);

// Extension "style"; both bases, "mDefPaletteClassID", "mbGeneratesLookAts",
// "mFlags", "mPaletteClasses", "mDefPaletteClassIndex"; operations 74, 75
// and 13.
template <>
struct MetaClassBuilder<StyleGuide> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
