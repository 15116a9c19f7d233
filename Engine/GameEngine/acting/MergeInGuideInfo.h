#pragma once

// What merging one style guide's palette classes into another asks for:
// the source guide and, for a mood merge, the names of the classes to take.
// The renaming fields are carried for the tools; the merge applies none.

#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"

class MergeInGuideInfo {
public:
    MergeInGuideInfo() = default;
    MergeInGuideInfo(const MergeInGuideInfo&) = default;
    MergeInGuideInfo& operator=(const MergeInGuideInfo&) = default;
    virtual ~MergeInGuideInfo() = default;
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetConcreteObject() { return this; }

    Handle<StyleGuide> mhSrcGuide;
    bool mbRenameChoresAndAgents = false;
    bool mbRenameJoints = false;
    String mCurrentAgentName;
    String mNewAgentName;
    Map<String, String> mRemapInChoreName;
    Map<String, String> mRemapInJointName;
};

// Merges only the classes named exactly (case matters) in mMoodNames, and
// leaves the destination's guide-wide values alone.
class MergeInMoodInfo : public MergeInGuideInfo {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    Set<String> mMoodNames;
};

ENGINE_CLASS_TYPE_NAME(MergeInGuideInfo);
ENGINE_CLASS_TYPE_NAME(MergeInMoodInfo);

template <>
struct MetaClassBuilder<MergeInGuideInfo> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<MergeInMoodInfo> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
