// The camera by description: its 28 members with the defaults of a new
// camera, the 27 it stores one after another without blocks (read by a
// Python reader written from the layout, fixtures/read_camera.py), and its
// copies, which are objects of their own: a weak identity of their own, on
// no node and deaf to the agent's keys.

#include "SceneTestSupport.h"

#include "../metastream/MetaStreamFixture.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace CameraDescriptionTest {

enum Kind { kFloat, kBool, kColor };

struct MemberRow {
    const char* name;
    Kind kind;
    float defaults[4];   // a new camera's value (one float, 0/1, or r g b a)
    float stored[4];     // a value the stored-form test writes
};

// The stored members in order.
const MemberRow kMembers[] = {
    {"mHFOV", kFloat, {-1}, {45}},
    {"mHFOVScale", kFloat, {1}, {1.5f}},
    {"mNearClip", kFloat, {-1}, {0.25f}},
    {"mFarClip", kFloat, {-1}, {300}},
    {"mDOFNear", kFloat, {2}, {2.5f}},
    {"mDOFFar", kFloat, {4}, {9}},
    {"mDOFNearRamp", kFloat, {1}, {0.5f}},
    {"mDOFFarRamp", kFloat, {4}, {3}},
    {"mDOFNearMax", kFloat, {1}, {0.75f}},
    {"mDOFFarMax", kFloat, {1}, {0.625f}},
    {"mDOFDebug", kFloat, {0}, {1}},
    {"mDOFCoverageBoost", kFloat, {0}, {1.5f}},
    {"mbDOFEnabled", kBool, {0}, {1}},
    {"mFXColorActive", kBool, {0}, {1}},
    {"mFXColor", kColor, {0, 0, 0, 1}, {0.25f, 0.5f, 0.75f, 1}},
    {"mFXColorOpacity", kFloat, {0}, {0.5f}},
    {"mFXLevelsActive", kBool, {0}, {1}},
    {"mFXLevelsBlack", kFloat, {0}, {0.125f}},
    {"mFXLevelsWhite", kFloat, {0}, {0.875f}},
    {"mFXLevelsIntensity", kFloat, {0}, {2}},
    {"mFXRadialBlurActive", kBool, {0}, {1}},
    {"mFXRadialBlurInnerRadius", kFloat, {0}, {0.125f}},
    {"mFXRadialBlurOuterRadius", kFloat, {1}, {0.75f}},
    {"mFXRadialBlurIntensity", kFloat, {0}, {1.25f}},
    {"mFXRadialBlurTint", kColor, {0, 0, 0, 1}, {1, 0, 0.5f, 0.25f}},
    {"mFXRadialBlurTintIntensity", kFloat, {0}, {1.75f}},
    {"mFXRadialBlurScale", kFloat, {0}, {3}},
};

MetaClassDescription* TypeOf(Kind kind) {
    switch (kind) {
    case kFloat:
        return GetMetaClassDescription<float>();
    case kBool:
        return GetMetaClassDescription<bool>();
    default:
        return GetMetaClassDescription<Color>();
    }
}

// The members of the description after mpAgent, which comes first.
std::vector<const MetaMemberDescription*> StoredMembers() {
    const MetaMemberDescription* const agent = GetMetaClassDescription<Camera>()->mpFirstMember;
    std::vector<const MetaMemberDescription*> members;
    for (const MetaMemberDescription* member = agent ? agent->mpNextMember : nullptr; member;
         member = member->mpNextMember)
        members.push_back(member);
    return members;
}

void* At(Camera& camera, const MetaMemberDescription& member) {
    return reinterpret_cast<char*>(&camera) + member.mOffset;
}

// The member's value as the row lists it.
std::vector<float> ValueOf(Camera& camera, const MetaMemberDescription& member, Kind kind) {
    const void* const field = At(camera, member);
    if (kind == kBool)
        return {*static_cast<const bool*>(field) ? 1.0f : 0.0f};
    if (kind == kFloat)
        return {*static_cast<const float*>(field)};
    const Color& color = *static_cast<const Color*>(field);
    return {color.r, color.g, color.b, color.a};
}

std::vector<float> RowValue(const float (&values)[4], Kind kind) {
    return kind == kColor ? std::vector<float>(values, values + 4) : std::vector<float>{values[0]};
}

void SetTo(Camera& camera, const MetaMemberDescription& member, const MemberRow& row) {
    void* const field = At(camera, member);
    if (row.kind == kBool)
        *static_cast<bool*>(field) = row.stored[0] != 0;
    else if (row.kind == kFloat)
        *static_cast<float*>(field) = row.stored[0];
    else
        *static_cast<Color*>(field) = Color(row.stored[0], row.stored[1], row.stored[2], row.stored[3]);
}

TEST(CameraDescription, NewCamerasTakeTheDescribedDefaults) {
    MetaClassDescription* const type = GetMetaClassDescription<Camera>();
    const MetaMemberDescription* const agent = type->mpFirstMember;
    ASSERT_NE(agent, nullptr);
    EXPECT_STREQ(agent->mpName, "mpAgent");
    EXPECT_EQ(agent->mpMemberDesc, GetSharedPtrDescription());
    const std::vector<const MetaMemberDescription*> members = StoredMembers();
    ASSERT_EQ(members.size(), std::size(kMembers));

    auto* const camera = static_cast<Camera*>(type->New());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetAgent(), nullptr);
    for (size_t i = 0; i < members.size(); ++i) {
        const MemberRow& row = kMembers[i];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(members[i]->mpName, row.name);
        EXPECT_EQ(members[i]->mpMemberDesc, TypeOf(row.kind));
        EXPECT_EQ(members[i]->mFlags, 0u);
        EXPECT_EQ(ValueOf(*camera, *members[i], row.kind), RowValue(row.defaults, row.kind));
    }
    type->Delete(camera);

    // The agent is left out of the version record: 27 members, in order.
    const SerializedVersionInfo* const record = GetSerializedVersionInfo(type);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->mMembers.size(), std::size(kMembers));
    for (size_t i = 0; i < std::size(kMembers); ++i)
        EXPECT_EQ(std::string(record->mMembers[i].mName.c_str()), kMembers[i].name);
}

class CameraStored : public SceneTest::SceneFixture {
protected:
    // What the Python reader prints for the file, or why it refused it.
    std::string ReadInPython(const MetaStreamTest::Bytes& objectBytes) {
        const std::string input = Folder() + "camera.bin";
        const std::string output = Folder() + "camera.txt";
        EXPECT_TRUE(SceneTest::WriteFileBytes(input, objectBytes));
        const std::string command = "python3 '" ENGINE_SCENE_FIXTURES "/read_camera.py' '" + input + "' > '" +
                                    output + "'";
        const int status = std::system(command.c_str());
        std::ifstream file(output);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ(status, 0) << text.str();
        return text.str();
    }
};

// Each member as the reader prints it: floats with 9 significant digits.
std::string Printed(const MemberRow& row) {
    std::string line = row.name;
    if (row.kind == kBool)
        return line + (row.stored[0] != 0 ? " 1" : " 0");
    for (const float value : RowValue(row.stored, row.kind)) {
        char number[32];
        std::snprintf(number, sizeof(number), " %.9g", double(value));
        line += number;
    }
    return line;
}

// A camera's members written by the default walk are what the layout says,
// byte for byte as another reader sees them, and read back, from the binary
// and the JSON form, into a camera that keeps its agent.
TEST_F(CameraStored, MembersAreStoredUnblockedInOrder) {
    Camera written;
    const std::vector<const MetaMemberDescription*> members = StoredMembers();
    ASSERT_EQ(members.size(), std::size(kMembers));
    std::string expected;
    for (size_t i = 0; i < members.size(); ++i) {
        SetTo(written, *members[i], kMembers[i]);
        expected += Printed(kMembers[i]) + "\n";
    }
    const MetaStreamTest::Bytes file = MetaStreamTest::WriteObject(written);
    const MetaStreamTest::Bytes object = MetaStreamTest::FirstSection(file);
    // 21 floats, 4 bools and 2 colours.
    EXPECT_EQ(object.size(), 21u * 4 + 4 + 2 * 16);
    EXPECT_EQ(ReadInPython(object), expected);

    const Ptr<Agent> agent = Agent::Create(String("lens"), nullptr);
    for (const MetaStreamTest::StoredForm& form : MetaStreamTest::kStoredForms) {
        if (form.compress)
            continue;
        SCOPED_TRACE(form.name);
        Camera read;
        read.SetAgent(agent);
        ASSERT_EQ(MetaStreamTest::WriteAndReadBack(written, read, form), eMetaOp_Succeed);
        EXPECT_EQ(read.GetAgent().Get(), agent.Get());
        for (size_t i = 0; i < members.size(); ++i) {
            SCOPED_TRACE(kMembers[i].name);
            EXPECT_EQ(ValueOf(read, *members[i], kMembers[i].kind), RowValue(kMembers[i].stored, kMembers[i].kind));
        }
    }
    Ptr<Agent> destroyed = agent;
    Agent::DestroyAgent(destroyed);
}

// A copy keeps the settings and the agent, but weak references to the
// source do not follow it, it is on no node, and the agent's keys and moves
// reach the source only. It outlives its source.
TEST_F(CameraStored, ACopyHasItsOwnIdentityAndNoListeners) {
    const Ptr<Agent> agent = Agent::Create(String("lens"), nullptr);
    const Handle<PropertySet> props = Agent::CreateAgentProperties(String("lens"));
    ASSERT_TRUE(props.IsLoaded());
    agent->SetPropertySets(props, Handle<PropertySet>());
    props->SetKeyValue(Symbol("Field of View"), 40.0f);

    MetaClassDescription* const type = GetMetaClassDescription<Camera>();
    auto* const source = static_cast<Camera*>(type->New());
    ASSERT_NE(source, nullptr);
    source->SetAgent(agent);
    source->SetNearClip(0.5f);
    const WeakPtr<Camera> weakSource(source);
    ASSERT_EQ(source->GetNode(), agent->GetNode());

    alignas(Camera) unsigned char block[sizeof(Camera)];
    type->CopyConstruct(block, source);
    auto* const copy = reinterpret_cast<Camera*>(block);
    EXPECT_EQ(copy->GetAgent().Get(), agent.Get());
    EXPECT_EQ(copy->GetEffectiveFieldOfView(), 40.0f);
    EXPECT_EQ(copy->GetNearClip(), 0.5f);
    EXPECT_EQ(copy->GetWeakPointerSlot(), nullptr);
    EXPECT_EQ(copy->GetNode(), nullptr);
    EXPECT_EQ(weakSource.Get(), source);

    copy->GetViewMatrix();
    source->GetViewMatrix();
    agent->GetNode()->SetLocalPosition({1, 2, 3});
    props->SetKeyValue(Symbol("Field of View"), 70.0f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(source->IsTransformStale());
    EXPECT_FALSE(copy->IsTransformStale());
    EXPECT_EQ(source->GetEffectiveFieldOfView(), 70.0f);
    EXPECT_EQ(copy->GetEffectiveFieldOfView(), 40.0f);

    type->Delete(source);
    EXPECT_EQ(weakSource.Get(), nullptr);
    const WeakPtr<Camera> weakCopy(copy);
    EXPECT_EQ(weakCopy.Get(), copy);
    EXPECT_EQ(copy->GetNearClip(), 0.5f);
    type->Destroy(copy);
    EXPECT_EQ(weakCopy.Get(), nullptr);
    Ptr<Agent> destroyed = agent;
    Agent::DestroyAgent(destroyed);
}

} // namespace CameraDescriptionTest
