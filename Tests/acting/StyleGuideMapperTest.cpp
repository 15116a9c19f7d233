// The project's style guide override map and the references that follow
// it: which guide and class a reference ends on, how often it is mapped,
// and where the preference naming the map may live. Guides, the map and a
// project settings set are held in memory under their names.
//
//   house.style   Calm (default), Angry
//   harbour.style Stern (default), ANGRY
//   night.style   Calm (default)
//   storm.style   Calm (default), Angry
//   overrides.sgm house -> harbour, harbour -> night, storm -> night,
//                 fog -> (empty)

#include "../fuzz/StyleGuideFuzzInputs.h"
#include "../handles/HandleTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/StyleGuideMapper.h"
#include "GameEngine/acting/StyleGuideRef.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace HandleTest;

namespace {

class StyleGuideOverride : public HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        mpCache = new ObjectCacheManager();
        CreatePreferences();
        AddClasses(mHouse, {"Calm", "Angry"});
        AddClasses(mHarbour, {"Stern", "ANGRY"});
        AddClasses(mNight, {"Calm"});
        AddClasses(mStorm, {"Calm", "Angry"});
        mHeld.Hold("house.style", &mHouse);
        mHeld.Hold("harbour.style", &mHarbour);
        mHeld.Hold("night.style", &mNight);
        mHeld.Hold("storm.style", &mStorm);
        mHeld.Hold("fog.style", &mFog);
        Map("house.style", "harbour.style");
        Map("harbour.style", "night.style");
        Map("storm.style", "night.style");
        Map("fog.style", nullptr);
        mHeld.Hold("overrides.sgm", &mMapper);
        mhProject = Handle<PropertySet>(mHeld.Hold("project_acting.prop", &mProject));
        ASSERT_TRUE(GetPreferences()->AddParent(mhProject));
    }
    void TearDown() override {
        mMapper.mStyleGuideMap.clear();
        mhProject.Clear();
        ReleasePreferences();
        mHeld.Release();
        mpGuides.reset();
        mpProject.reset();
        delete mpCache;
        HandleFixture::TearDown();
    }

    static void AddClasses(StyleGuide& guide, const std::vector<const char*>& names) {
        for (const char* name : names)
            guide.CreatePaletteClass(true)->mName = String(name);
    }
    void Map(const char* from, const char* to) {
        mMapper.mStyleGuideMap[Handle<StyleGuide>(Symbol(from))] =
            to ? Handle<StyleGuide>(Symbol(to)) : Handle<StyleGuide>();
    }
    // The key in the preferences themselves or in their project parent.
    void NameTheMap(bool bInParent) {
        PropertySet& holder = bInParent ? mProject : *GetPreferences();
        holder.SetKeyValue(Symbol("Style Guide Override Map"), String("overrides.sgm"));
    }
    StyleGuideRef Reference(const char* guide, const char* className) {
        StyleGuideRef ref;
        ref.mhStyleGuide = Handle<StyleGuide>(Symbol(guide));
        ref.mPaletteClassUID = ref.mhStyleGuide.Get()->FindPaletteClass(String(className))->miUniqueID;
        return ref;
    }
    // The guide's name and the class's name the reference ends on.
    static std::string Where(StyleGuideRef& ref) {
        const Symbol guide = ref.GetStyleGuide().GetObjectName();
        const ActingPaletteClass* const paletteClass = ref.GetPaletteClass();
        const char* const guides[] = {"house.style", "harbour.style", "night.style", "storm.style", "fog.style"};
        std::string where = "?";
        for (const char* name : guides)
            if (guide == Symbol(name))
                where = name;
        return where + "/" + (paletteClass ? paletteClass->mName.c_str() : "none");
    }

    ObjectCacheManager* mpCache = nullptr;
    ScriptTest::HeldObjects mHeld;
    // Gone before the registry: they hold records of their own.
    struct Guides {
        StyleGuide mHouse, mHarbour, mNight, mStorm, mFog;
    };
    std::unique_ptr<Guides> mpGuides = std::make_unique<Guides>();
    StyleGuide& mHouse = mpGuides->mHouse;
    StyleGuide& mHarbour = mpGuides->mHarbour;
    StyleGuide& mNight = mpGuides->mNight;
    StyleGuide& mStorm = mpGuides->mStorm;
    StyleGuide& mFog = mpGuides->mFog;
    StyleGuideMapper mMapper;
    std::unique_ptr<PropertySet> mpProject = std::make_unique<PropertySet>();
    PropertySet& mProject = *mpProject;
    Handle<PropertySet> mhProject;
};

TEST_F(StyleGuideOverride, WithoutTheKeyNothingIsOverridden) {
    StyleGuideRef ref = Reference("house.style", "Angry");
    EXPECT_TRUE(GetStyleGuideOverride(ref).IsEmpty());
    EXPECT_EQ(Where(ref), "house.style/Angry");
    EXPECT_FALSE(ref.mOverridden);
}

TEST_F(StyleGuideOverride, ReferencesLandOnTheReplacementsMatchingClass) {
    const struct {
        const char* name;
        bool bKeyInParent;
        const char* guide;
        const char* className;
        const char* expected;
        bool bOverridden;
    } cases[] = {
        // house maps to harbour, which maps on to night: one step per call.
        {"a class found by name, ignoring case", false, "house.style", "Angry", "harbour.style/ANGRY", true},
        {"the key in a parent set counts", true, "house.style", "Angry", "harbour.style/ANGRY", true},
        {"the default class follows the default", false, "house.style", "Calm", "harbour.style/Stern", true},
        {"harbour's own references do go on to night", false, "harbour.style", "Stern", "night.style/Calm", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        mProject.RemoveKey(Symbol("Style Guide Override Map"));
        GetPreferences()->RemoveKey(Symbol("Style Guide Override Map"));
        NameTheMap(row.bKeyInParent);
        StyleGuideRef ref = Reference(row.guide, row.className);
        EXPECT_EQ(Where(ref), row.expected);
        EXPECT_EQ(ref.mOverridden, row.bOverridden);
        // Once overridden, a reference stays where it landed.
        EXPECT_EQ(Where(ref), row.expected);
    }
    // An entry whose replacement is empty is no override.
    StyleGuideRef fog;
    fog.mhStyleGuide = Handle<StyleGuide>(Symbol("fog.style"));
    EXPECT_TRUE(GetStyleGuideOverride(fog).IsEmpty());
}

// The replacement lacks the class: the reference keeps its guide and class
// and tries again at its next use, when the class may exist.
TEST_F(StyleGuideOverride, WithoutAMatchingClassTheReferenceKeepsItsGuideAndRetries) {
    NameTheMap(false);
    StyleGuideRef ref = Reference("storm.style", "Angry");
    EXPECT_EQ(Where(ref), "storm.style/Angry");
    EXPECT_FALSE(ref.mOverridden);
    mNight.CreatePaletteClass(false)->mName = String("angry");
    EXPECT_EQ(Where(ref), "night.style/angry");
    EXPECT_TRUE(ref.mOverridden);
}

// Copies take everything but the group id: a new copy has none, an
// assignment keeps the destination's.
TEST_F(StyleGuideOverride, CopiesLeaveTheGroupIdBehind) {
    StyleGuideRef source = Reference("house.style", "Angry");
    source.mPaletteClassGroupUID = 12;
    source.mOverridden = true;
    source.mPalettesUsed.Append(true);

    MetaClassDescription* const type = GetMetaClassDescription<StyleGuideRef>();
    alignas(StyleGuideRef) unsigned char block[sizeof(StyleGuideRef)];
    type->CopyConstruct(block, &source);
    auto* const copy = reinterpret_cast<StyleGuideRef*>(block);
    EXPECT_EQ(copy->mPaletteClassGroupUID, -1);
    EXPECT_EQ(copy->mPaletteClassUID, source.mPaletteClassUID);
    EXPECT_TRUE(copy->mOverridden);
    type->Destroy(copy);

    StyleGuideRef assigned;
    assigned.mPaletteClassGroupUID = 3;
    assigned = source;
    EXPECT_EQ(assigned.mPaletteClassGroupUID, 3);
    EXPECT_EQ(assigned.mhStyleGuide.GetObjectName(), Symbol("house.style"));
    EXPECT_EQ(assigned.mPalettesUsed.GetSize(), 1);
}

TEST_F(StyleGuideOverride, SettersResetIdsThatNameNothing) {
    ActingPaletteClass* const angry = mHouse.FindPaletteClass(String("Angry"));
    const int32_t arms = angry->AddPaletteGroup(String("Arms"))->miUniqueID;
    StyleGuideRef ref;
    ref.SetPaletteClassUID(991);
    EXPECT_EQ(ref.mPaletteClassUID, 991) << "no guide: the id stays";
    ref.SetStyleGuide(Handle<StyleGuide>(Symbol("house.style")));
    EXPECT_EQ(ref.GetPaletteClass(), mHouse.GetDefaultPaletteClass());
    ref.SetPaletteClassUID(991);
    EXPECT_EQ(ref.mPaletteClassUID, -1);
    EXPECT_FALSE(ref.HasPaletteClass());
    ref.SetPaletteClassGroupUID(arms);
    EXPECT_EQ(ref.mPaletteClassGroupUID, arms) << "no class: the id stays";
    ref.SetPaletteClassUID(angry->miUniqueID);
    ref.SetPaletteClassGroupUID(arms);
    EXPECT_EQ(ref.mPaletteClassGroupUID, arms);
    ref.SetPaletteClassGroupUID(arms + 100);
    EXPECT_EQ(ref.mPaletteClassGroupUID, -1);
}

// Older data stored the class by index: reading gives the indexed class's
// id (the default's when the index lies outside the list) and marks the
// stream converted. The files are written from the stored layout.
TEST_F(StyleGuideOverride, AStoredIndexBecomesTheClassId) {
    StyleGuide three;
    AddClasses(three, {"Calm", "Angry", "Sleepy"});
    mHeld.Hold("three.style", &three);
    const struct {
        int32_t index;
        const char* expected;
    } cases[] = {{2, "Sleepy"}, {0, "Calm"}, {7, "Calm"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.index);
        const MetaStreamTest::Bytes file = StyleGuideFuzz::ReferenceFile("three.style", -1, -1, false, row.index, {});
        MetaStream_Binary stream;
        ASSERT_TRUE(stream.Open(MetaStreamTest::StreamOf(MetaStreamTest::Bytes(file.begin() + 1, file.end())),
                                MetaStream::eMetaStream_Read));
        StyleGuideRef read;
        ASSERT_EQ(MetaSerializeFull(&stream, &read, GetMetaClassDescription<StyleGuideRef>()), eMetaOp_Succeed);
        EXPECT_NE(stream.GetFlags() & MetaStream::eStreamFlag_Converted, 0u);
        stream.Close();
        EXPECT_EQ(read.mPaletteClassIndex, -1);
        ASSERT_NE(read.GetPaletteClass(), nullptr);
        EXPECT_EQ(std::string(read.GetPaletteClass()->mName.c_str()), row.expected);
    }
    mHeld.Release();
}

} // namespace
