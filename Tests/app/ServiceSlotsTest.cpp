// The one upward mechanism, held against the source tree: every interface
// that a source of Engine/ declares for Service<> (each names itself in
// `kServiceName`) is a slot of the start-up list, exactly once, and the list
// names nothing else; start-up fills every slot and shutdown empties them.
// The sources are read as text, so an interface is found whether or not any
// code of the engine uses it.

#include "EngineTestSupport.h"

#include "GameEngine/app/EngineServiceSlots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using EngineTest::EngineFixture;

// Name -> the file that declares it, for every `kServiceName = "<name>"`.
std::map<std::string, std::string> DeclaredServices(const char* root) {
    static constexpr char kMarker[] = "kServiceName = \"";
    std::map<std::string, std::string> declared;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::filesystem::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp"))
            continue;
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, at)) {
            at += sizeof(kMarker) - 1;
            const size_t end = text.find('"', at);
            if (end == std::string::npos)
                break;
            declared.emplace(text.substr(at, end - at), path.string());
        }
    }
    return declared;
}

class ServiceSlots : public EngineFixture {};

TEST_F(ServiceSlots, TheStartupListHoldsEveryDeclaredInterfaceOnce) {
    const std::map<std::string, std::string> declared = DeclaredServices(ENGINE_SOURCE_DIR);
    ASSERT_FALSE(declared.empty()) << "no declaration found under " << ENGINE_SOURCE_DIR;

    std::set<std::string> listed;
    for (const ServiceSlotState& slot : GetEngineServiceSlots())
        EXPECT_TRUE(listed.insert(slot.mpName).second) << slot.mpName << " is listed twice";

    std::ostringstream unlisted;
    for (const auto& [name, file] : declared)
        if (!listed.count(name))
            unlisted << "\n  " << name << " (" << file << ")";
    EXPECT_TRUE(unlisted.str().empty()) << "declared but not in the start-up list:" << unlisted.str();
    for (const std::string& name : listed)
        EXPECT_TRUE(declared.count(name)) << name << " is listed but no source declares it";
}

TEST_F(ServiceSlots, StartupFillsEverySlotAndShutdownEmptiesThem) {
    ASSERT_TRUE(StartEngine());
    for (const ServiceSlotState& slot : GetEngineServiceSlots())
        EXPECT_TRUE(slot.mbInstalled) << "not installed at start-up: " << slot.mpName;
    StopEngine();
    for (const ServiceSlotState& slot : GetEngineServiceSlots())
        EXPECT_FALSE(slot.mbInstalled) << "still installed after shutdown: " << slot.mpName;
}

} // namespace
