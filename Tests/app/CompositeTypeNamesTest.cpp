// Every composite type name that start-up describes, as the Windows
// compiler spells it after normalisation ("class ", "struct ", "enum ",
// "std::" and every space removed): these names' Symbols are stored in
// version records and resources. A type added to start-up adds its row here.

#include "EngineTestSupport.h"

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <set>
#include <string>

namespace {

// Pins the exact spelling of the template type names the engine registers while it starts. The
// walk over the registered descriptions is run once before and once after start-up, and the
// difference between the two sets is held against this table. The check then runs the other way:
// each row must be among the registered names, must be found through its Symbol and must give back
// the same text. Comparison is by exact characters, so a row has to be written without spaces, as
// "DCArray<unsignedint>" is. The order of the rows and their group headings play no part.
const char* const kCompositeNames[] = {
    // AnimatedValueInterface
    "AnimatedValueInterface<CompressedPathBlockingValue::CompressedPathInfoKey>",
    "AnimatedValueInterface<Quaternion>",
    "AnimatedValueInterface<Transform>",
    "AnimatedValueInterface<Vector3>",
    "AnimatedValueInterface<bool>",
    "AnimatedValueInterface<float>",
    // KeyframedValue
    "KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>",
    "KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>::Sample",
    "KeyframedValue<Quaternion>",
    "KeyframedValue<Quaternion>::Sample",
    "KeyframedValue<Transform>",
    "KeyframedValue<Transform>::Sample",
    "KeyframedValue<Vector3>",
    "KeyframedValue<Vector3>::Sample",
    "KeyframedValue<bool>",
    "KeyframedValue<bool>::Sample",
    "KeyframedValue<float>",
    "KeyframedValue<float>::Sample",
    // DCArray
    "DCArray<KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>::Sample>",
    "DCArray<KeyframedValue<Quaternion>::Sample>",
    "DCArray<KeyframedValue<Transform>::Sample>",
    "DCArray<KeyframedValue<Vector3>::Sample>",
    "DCArray<KeyframedValue<bool>::Sample>",
    "DCArray<KeyframedValue<float>::Sample>",
    "DCArray<Color>",
    "DCArray<DCArray<PropertySet>>",
    "DCArray<DCArray<String>>",
    "DCArray<DlgObjID>",
    "DCArray<EventStorage::PageEntry>",
    "DCArray<FileName<SoundEventBankDummy>>",
    "DCArray<FontConfig>",
    "DCArray<Handle<AnimOrChore>>",
    "DCArray<Handle<AudioData>>",
    "DCArray<Handle<Chore>>",
    "DCArray<Handle<D3DMesh>>",
    "DCArray<Handle<K3Texture>>",
    "DCArray<Handle<PropertySet>>",
    "DCArray<Handle<Rules>>",
    "DCArray<Handle<Scene>>",
    "DCArray<HandleBase>",
    "DCArray<HandleLock<Scene>>",
    "DCArray<InputMapper::EventMapping>",
    "DCArray<K3MaterialNestedMaterial>",
    "DCArray<K3MaterialParameter>",
    "DCArray<K3MaterialPassData>",
    "DCArray<K3MaterialPreShader>",
    "DCArray<K3MaterialRuntimeProperty>",
    "DCArray<K3MaterialStaticParameter>",
    "DCArray<K3MaterialTexture>",
    "DCArray<K3MaterialTextureParam>",
    "DCArray<K3MaterialTransform2D>",
    "DCArray<K3OverlayObjectData_Sprite>",
    "DCArray<K3OverlayObjectData_Text>",
    "DCArray<K3Texture>",
    "DCArray<K3ToonGradientRegion>",
    "DCArray<LanguageResLocal>",
    "DCArray<LightGroupInstance>",
    "DCArray<Map<String,String,less<String>>>",
    "DCArray<ParticleSprite::Animation>",
    "DCArray<Polar>",
    "DCArray<PreloadPackage::ResourceKey>",
    "DCArray<Ptr<AnimationValueInterfaceBase>>",
    "DCArray<ProjectDatabaseIDPair>",
    "DCArray<PropertySet>",
    "DCArray<Quaternion>",
    "DCArray<RenderObject_Mesh::MeshInstance>",
    "DCArray<RenderObject_Mesh::MeshLODInstance>",
    "DCArray<RenderObject_Mesh::TextureInstance>",
    "DCArray<RenderObject_Mesh::VertexAnimationInstance>",
    "DCArray<SaveGame::AgentInfo>",
    "DCArray<SkeletonPoseValue::BoneEntry>",
    "DCArray<SkeletonPoseValue::Sample>",
    "DCArray<String>",
    "DCArray<StyleGuideRef>",
    "DCArray<Symbol>",
    "DCArray<Transform>",
    "DCArray<Vector3>",
    "DCArray<WalkBoxes::Quad>",
    "DCArray<WalkBoxes::Tri>",
    "DCArray<WalkBoxes::Vert>",
    "DCArray<bool>",
    "DCArray<float>",
    "DCArray<int>",
    "DCArray<unsigned__int64>",
    "DCArray<unsignedchar>",
    "DCArray<unsignedint>",
    // Map
    "Map<Handle<StyleGuide>,Handle<StyleGuide>,less<Handle<StyleGuide>>>",
    "Map<String,AgentMap::AgentMapEntry,less<String>>",
    "Map<String,AnimOrChore,less<String>>",
    "Map<String,DCArray<String>,less<String>>",
    "Map<String,DCArray<unsignedchar>,less<String>>",
    "Map<String,DFA<String>::State<String>,less<String>>",
    "Map<String,Handle<PropertySet>,less<String>>",
    "Map<String,LocomotionDB::AnimationInfo,less<String>>",
    "Map<String,Map<String,DCArray<String>,less<String>>,less<String>>",
    "Map<String,NoteCategory,less<String>>",
    "Map<String,PropertySet,less<String>>",
    "Map<String,Ptr<JiraRecord>,less<String>>",
    "Map<String,Rule*,less<String>>",
    "Map<String,Set<Symbol,less<Symbol>>,StringCompareCaseInsensitive>",
    "Map<String,Set<Symbol,less<Symbol>>,less<String>>",
    "Map<String,String,less<String>>",
    "Map<String,StyleGuideRef,less<String>>",
    "Map<String,Vector3,less<String>>",
    "Map<String,bool,less<String>>",
    "Map<String,float,less<String>>",
    "Map<String,int,less<String>>",
    "Map<Symbol,Handle<SoundBusSnapshot::Snapshot>,less<Symbol>>",
    "Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>",
    "Map<Symbol,String,less<Symbol>>",
    "Map<Symbol,Symbol,less<Symbol>>",
    "Map<Symbol,bool,less<Symbol>>",
    "Map<Symbol,float,less<Symbol>>",
    "Map<Symbol,int,less<Symbol>>",
    "Map<int,DCArray<FontConfig>,less<int>>",
    "Map<int,LanguageResourceProxy::ModRes,less<int>>",
    "Map<int,PropertySet,less<int>>",
    "Map<int,String,less<int>>",
    "Map<int,Symbol,less<int>>",
    "Map<int,float,less<int>>",
    "Map<int,int,less<int>>",
    "Map<unsignedint,Font::GlyphInfo,less<unsignedint>>",
    "Map<unsignedint,LanguageRes,less<unsignedint>>",
    "Map<unsignedint,Set<Symbol,less<Symbol>>,less<unsignedint>>",
    "Map<void*,ScriptObject*,less<void*>>",
    // Handle
    "Handle<AnimOrChore>",
    "Handle<Animation>",
    "Handle<AudioData>",
    "Handle<Chore>",
    "Handle<D3DMesh>",
    "Handle<DialogResource>",
    "Handle<Dlg>",
    "Handle<EventStoragePage>",
    "Handle<Font>",
    "Handle<K3OverlayData>",
    "Handle<K3Texture>",
    "Handle<LightProbeData>",
    "Handle<ParticleSprite>",
    "Handle<PhonemeTable>",
    "Handle<PropertySet>",
    "Handle<Rules>",
    "Handle<Scene>",
    "Handle<Skeleton>",
    "Handle<SoundBusSnapshot::Snapshot>",
    "Handle<SoundBusSnapshot::SnapshotSuite>",
    "Handle<SoundData>",
    "Handle<SoundReverbDefinition>",
    "Handle<StyleGuide>",
    "Handle<WalkBoxes>",
    // List
    "List<Color>",
    "List<DCArray<String>>",
    "List<Handle<AnimOrChore>>",
    "List<Handle<AudioData>>",
    "List<Handle<Chore>>",
    "List<Handle<K3Texture>>",
    "List<Handle<PropertySet>>",
    "List<Handle<Rules>>",
    "List<Handle<Scene>>",
    "List<List<PropertySet>>",
    "List<List<Symbol>>",
    "List<LuaCallback*>",
    "List<Map<String,String,less<String>>>",
    "List<PropertySet>",
    "List<String>",
    "List<Symbol>",
    "List<Vector3>",
    "List<bool>",
    "List<float>",
    "List<int>",
    "List<unsignedint>",
    // SArray
    "SArray<Handle<K3Texture>,1>",
    "SArray<TRange<float>,3>",
    "SArray<WalkBoxes::Edge,3>",
    "SArray<float,3>",
    "SArray<int,3>",
    "SArray<int,4>",
    "SArray<unsignedint,3>",
    // Set
    "Set<String,StringCompareCaseInsensitive>",
    "Set<String,less<String>>",
    "Set<Symbol,less<Symbol>>",
    "Set<int,less<int>>",
    "Set<unsignedint,less<unsignedint>>",
    // DArray
    "DArray<DialogExchange::ExchangeElem>",
    "DArray<InputMapper*>",
    "DArray<bool>",
    "DArray<int>",
    // BitSetBase
    "BitSetBase<1>",
    // DependencyLoader
    "DependencyLoader<1>",
    // DFA
    "DFA<String>::State<String>",
    // FileName
    "FileName<SoundEventBankDummy>",
    // HandleLock
    "HandleLock<PropertySet>",
    "HandleLock<Scene>",
    // IntrusiveSet
    "IntrusiveSet<Symbol,PropertySet::KeyInfo,TagPropertyKeyInfoSet,less<Symbol>>",
    // LinkedList
    "LinkedList<Scene::AgentInfo,0>",
    // Ptr
    "Ptr<PtrBase>",
    // SoundEventName
    "SoundEventName<1>",
    // TRange
    "TRange<float>",
    "TRange<unsignedint>",
    // BitSetBase
    "BitSetBase<2>",
    "BitSetBase<3>",
    "BitSetBase<4>",
    "BitSetBase<5>",
    "BitSetBase<6>",
    "BitSetBase<7>",
    "BitSetBase<8>",
    "BitSetBase<9>",
    // The look-at's constraints and the inverse kinematics target
    "DCArray<Procedural_LookAt::Constraint>",
    "HandleLock<Animation>",
    // TRect
    "TRect<float>",
    // K3VertexBufferSample and its mixers
    "K3VertexBufferSample<K3PositionSampleData,K3HeapAllocator>",
    "K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>",
    "AnimationMixer<K3VertexBufferSample<K3PositionSampleData,K3HeapAllocator>>",
    "AnimationMixer<K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>>",
};

// Walks the linked list of descriptions from its head and gathers the names that contain a
// template argument list. The result is a snapshot: the strings are copies, so a set taken earlier
// doesn't change when more descriptions are registered later. The test relies on that when it
// compares two calls.
std::set<std::string> RegisteredCompositeNames() {
    std::set<std::string> names;
    // The list ends at a null link, so an empty list gives an empty set rather than an error.
    for (MetaClassDescription* d = GetFirstMetaClassDescription(); d; d = d->pNextMetaClassDescription) {
        String name;
        d->GetTypeName(name);
        // An opening angle bracket anywhere in the name counts, not just one in a name that ends
        // with the closing bracket. "KeyframedValue<bool>::Sample" is therefore kept, while a
        // plain name such as "String" is passed over and never has to be tabled.
        if (std::string(name.c_str()).find('<') != std::string::npos)
            names.insert(name.c_str());
    }
    // Being a set, the result holds a name once even if two descriptions in the list share it, so
    // this walk can't reveal double registration.
    return names;
}

// Adds nothing to the engine fixture; it gives the test a suite name of its own and access to
// StartEngine.
class CompositeTypeNames : public EngineTest::EngineFixture {};

// Descriptions built earlier in the same process stay registered, so only
// those start-up adds must all be tabled; every tabled one must be there.
TEST_F(CompositeTypeNames, StartupDescribesExactlyTheTabledNames) {
    // Has to be taken before the engine starts. Taken afterwards, it would already hold the
    // start-up names, and the first loop below would skip them all and pass without checking
    // anything.
    const std::set<std::string> before = RegisteredCompositeNames();
    // Stops the test on failure, since a half-started engine would make every missing name below
    // look like a fault in the table.
    ASSERT_TRUE(StartEngine());
    const std::set<std::string> after = RegisteredCompositeNames();
    // Converts the rows to std::string, so the lookups below compare text and not the addresses of
    // the literals.
    const std::set<std::string> table(std::begin(kCompositeNames), std::end(kCompositeNames));
    // A set drops repeats, so its size falls below the array's when a row occurs twice: with
    // "List<int>" entered twice, the set has one element fewer than the table has rows. The loops
    // below use the set and would not notice.
    EXPECT_EQ(table.size(), std::size(kCompositeNames)) << "a name is tabled twice";
    // From the engine to the table: finds types that gained a description without gaining a row.
    // The expectation doesn't stop the loop, so one run lists all the names that are missing.
    for (const std::string& name : after) {
        // If "List<int>" was there before and "List<bool>" came with start-up, only "List<bool>"
        // needs a row here.
        if (!before.count(name))
            EXPECT_TRUE(table.count(name)) << "described at start-up but not tabled: " << name;
    }
    // From the table to the engine: finds rows whose type is no longer described or is now spelled
    // differently.
    for (const std::string& name : table) {
        // Looks in the full later set, not in the difference, so a row whose type was registered
        // before this test began still passes.
        EXPECT_TRUE(after.count(name)) << "tabled but not described: " << name;
        // Goes through the Symbol made from the tabled text, a separate path from the list walk: a
        // name can be in the list and still fail to be found this way.
        const MetaClassDescription* const found = FindMetaClassDescription(Symbol(name.c_str()));
        // Must be fatal because the pointer is used next. It leaves the whole test, so the rows
        // after the first failed lookup go unchecked in that run.
        ASSERT_NE(found, nullptr) << name;
        String stored;
        found->GetTypeName(stored);
        // Closes the round trip from text to Symbol to description and back to text. A lookup that
        // landed on some other type's description would pass the null check but fail here.
        EXPECT_STREQ(stored.c_str(), name.c_str());
    }
}

} // namespace
