// DbgListShaders over the demo's own effect pack, in a whole engine: the
// mesh programs compiled for one material each carry their material key
// ("_M" and the key in hex), so no two mesh programs print the same name,
// and the pattern "*_M*" picks exactly the names that have one.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/script/ScriptManager.h"

#include "../support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

class DemoShaderList : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        ASSERT_TRUE(StartEngine());
    }

    // The names DbgListShaders prints for the pattern, after its header line.
    static std::vector<std::string> ListShaders(const std::string& pattern) {
        ConsoleCapture console;
        ScriptManager::ExecuteText(String(("DbgListShaders('" + pattern + "')").c_str()));
        std::istringstream lines(console.Text());
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ("DebugListShader matching " + pattern, line);
        std::vector<std::string> names;
        while (std::getline(lines, line)) {
            EXPECT_EQ('\t', line.empty() ? '\0' : line[0]) << line;
            names.push_back(line.substr(1));
        }
        return names;
    }
};

TEST_F(DemoShaderList, MeshProgramsNameTheirMaterialKey) {
    const std::vector<std::string> all = ListShaders("");
    std::vector<std::string> meshes;
    std::copy_if(all.begin(), all.end(), std::back_inserter(meshes),
                 [](const std::string& name) { return name.rfind("Mesh_", 0) == 0; });
    ASSERT_FALSE(meshes.empty());
    const std::set<std::string> distinct(meshes.begin(), meshes.end());
    EXPECT_EQ(distinct.size(), meshes.size()) << "a mesh program's name is listed twice";

    // "_M", the key in lower-case hex, then the quality.
    const std::regex keyed("^Mesh_.*_M[0-9a-f]+_Q(HI|LO)$");
    const size_t keyedMeshes = size_t(std::count_if(
        meshes.begin(), meshes.end(), [&](const std::string& name) { return std::regex_match(name, keyed); }));
    EXPECT_GT(keyedMeshes, 1u);

    std::vector<std::string> withKey;
    std::copy_if(all.begin(), all.end(), std::back_inserter(withKey),
                 [](const std::string& name) { return name.find("_M") != std::string::npos; });
    EXPECT_EQ(withKey, ListShaders("*_M*"));
    EXPECT_EQ(withKey, ListShaders("*_m*")) << "patterns ignore case";
}

} // namespace
