#pragma once

// A web stand-in playing the "bulkresource" service for the resource
// manager's tests, one answer per base address: the service address is
// "<stand-in>/<base>" and the manager sends to "<base>/1/bulkresource/".
// The manager runs over a "<Temp>/" folder of its own, with the settings
// and the object cache the standard headers and handles need.

#include "HttpScriptTestSupport.h"
#include "WebSuiteFixture.h"

#include "../support/HandleRegistryFixture.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/NetworkDocumentCollection.h"
#include "GameEngine/net/NetworkResourceManager.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace ResourceWeb {

// Answers by base: "/up" takes uploads (n:0 stored, n:1 over quota, solo
// and the others stored), "/garbled" answers what cannot be split, "/bare"
// a body without a manifest, "/down" and "/down2" hold documents A and B
// (B's text ends in CR LF), in two versions of A. The cloud sync: "/fail"
// answers 500; "/busy" confirms "a.sav" ("abc") then refuses every Commit
// with 1823; "/content" hands out "chart.txt" ("xyz", from "/files/xyz")
// for the content location "extras" and confirms it.
inline const char* const kRoutes = R"({"routes": {
    "/up/1/bulkresource/": {"headers": [["X-QBN-itemKey", "K_"]],
        "body": "{\"K_manifest\":{\"doclist\":[{\"doc\":\"n:0\",\"status\":\"success\"},{\"doc\":\"n:1\",\"status\":\"quota\"},{\"doc\":\"solo\",\"status\":\"success\"}]}}"},
    "/garbled/1/bulkresource/": {"body": "{\"no closing quote"},
    "/bare/1/bulkresource/": {"headers": [["X-QBN-itemKey", "K_"]], "body": "{\"K_other\":1}"},
    "/down/1/bulkresource/": {"headers": [["X-QBN-itemKey", "K_"]],
        "body": "{\"K_A\":{\"v\":1},\"K_B\":\"hi\"\r\n,\"K_manifest\":{\"doclist\":[{\"doc\":\"A\",\"status\":\"success\"},{\"doc\":\"B\",\"status\":\"success\"}]}}"},
    "/down2/1/bulkresource/": {"headers": [["X-QBN-itemKey", "K_"]],
        "body": "{\"K_A\":{\"v\":2},\"K_manifest\":{\"doclist\":[{\"doc\":\"A\",\"status\":\"success\"}]}}"},
    "/fail/1/cloudsync/": {"status": 500, "body": "down"},
    "/busy/1/cloudsync/": {"answers": [
        {"headers": [["X-QBN-itemKey", "K_"]],
         "body": "{\"K_busy\":{\"type\":\"userdatasync\",\"location\":\"busy\",\"status\":\"success\",\"requestid\":1,\"numfiles\":1,\"conflicts\":0,\"errors\":0,\"files\":[{\"filename\":\"a.sav\",\"action\":\"noaction\",\"serverhash\":\"900150983cd24fb0d6963f7d28e17f72\",\"serversize\":3}]},\"K_manifest\":{\"doclist\":[{\"doc\":\"busy\",\"status\":\"success\"}]}}"},
        {"headers": [["X-QBN-itemKey", "K_"]],
         "body": "{\"K_busy\":{\"code\":1823},\"K_manifest\":{\"doclist\":[{\"doc\":\"busy\",\"status\":\"busy\"}]}}"}]},
    "/content/1/cloudsync/": {"answers": [
        {"fill_origin": true, "headers": [["X-QBN-itemKey", "K_"]],
         "body": "{\"K_extras\":{\"type\":\"contentdlc\",\"location\":\"extras\",\"status\":\"success\",\"requestid\":1,\"numfiles\":1,\"conflicts\":0,\"errors\":0,\"files\":[{\"filename\":\"chart.txt\",\"action\":\"download\",\"serverhash\":\"d16fb36f0911f878998c136191af705e\",\"serversize\":3,\"downloadurl\":\"@ORIGIN@/files/xyz\"}]},\"K_manifest\":{\"doclist\":[{\"doc\":\"extras\",\"status\":\"success\"}]}}"},
        {"headers": [["X-QBN-itemKey", "K_"]],
         "body": "{\"K_extras\":{\"type\":\"contentdlc\",\"location\":\"extras\",\"status\":\"success\",\"requestid\":2,\"numfiles\":1,\"conflicts\":0,\"errors\":0,\"files\":[{\"filename\":\"chart.txt\",\"action\":\"noaction\",\"serverhash\":\"d16fb36f0911f878998c136191af705e\",\"serversize\":3}]},\"K_manifest\":{\"doclist\":[{\"doc\":\"extras\",\"status\":\"success\"}]}}"}]},
    "/files/xyz": {"body": "xyz"}
}})";

// Mounts a folder location of the name, or takes the one an earlier suite
// made, folder and all; empties its folder and answers its path, ending in
// "/".
inline std::string MountEmptyFolder(const char* name, const std::string& path, Ptr<ResourceConcreteLocation>& out) {
    std::filesystem::create_directories(path);
    ResourceConcreteLocation_Directory::Create(out, Symbol(name), String(path.c_str()), true);
    if (!out)
        return {};
    ResourceDirectory* const directory = static_cast<ResourceConcreteLocation_Directory*>(out.Get())->GetDirectory();
    std::string folder = directory->GetPath().c_str();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
    directory->Refresh();
    return folder;
}

// Over a base fixture that starts the handle registry (the plain one, or the
// script tests' one).
template <class Base>
class FixtureOn : public WebSuiteOn<Base> {
protected:
    using WebSuiteOn<Base>::Folder;
    using WebSuiteOn<Base>::Web;

    static void SetUpTestSuite() {
        ConsoleBase::Initialize();
        ASSERT_NO_FATAL_FAILURE(FixtureOn::StartWeb("resource_web", "web", kRoutes));
    }
    static void TearDownTestSuite() {
        FixtureOn::StopWeb();
        ConsoleBase::Shutdown();
    }

    void SetUp() override {
        Base::SetUp();
        ASSERT_FALSE(Folder().Path().empty());
        mTempPath = MountEmptyFolder(NetworkDocumentCollection::kTempFolder, Folder().Path() + "temp/", mpTemp);
        ASSERT_TRUE(mpTemp);
        mpCache = std::make_unique<ObjectCacheManager>();
        CreatePreferences();
        ASSERT_NE(GetPreferences(), nullptr);
        GetPreferences()->SetKeyValue(SettingKeys::kProjectName, String("Gallowmarsh"));
        SetBase("/up");
        WebHeaders::Clear();
        Web().ClearLog();
        EventLogger::Initialize();
        Http::Initialize();
        NetworkResourceManager::Initialize();
        ASSERT_NE(Manager(), nullptr);
    }
    void TearDown() override {
        NetworkResourceManager::Shutdown();
        Http::Shutdown();
        EventLogger::Shutdown();
        WebHeaders::Clear();
        ReleasePreferences();
        mpCache.reset();
        mpTemp = nullptr;
        Base::TearDown();
        // Locations stay listed until destroyed: a later suite mounting the
        // same name would otherwise get this suite's folder.
        DestroyAllLocations();
        ResourceDirectory::ClearRegistry();
    }

    static NetworkResourceManager* Manager() { return NetworkResourceManager::Get(); }

    // The Lua helpers of script cases: `Requests()` (what the stand-in was
    // sent since the last `ClearRequests()`) and `SetBase(path)` (nil for
    // no service address).
    static void RegisterWebHelpers(lua_State* L) {
        lua_register(L, "Requests", [](lua_State* state) {
            HttpScriptTest::PushRequests(state, Web().ReadLog());
            return 1;
        });
        lua_register(L, "ClearRequests", [](lua_State*) {
            Web().ClearLog();
            return 0;
        });
        lua_register(L, "SetBase", [](lua_State* state) {
            SetBase(lua_isstring(state, 1) ? lua_tostring(state, 1) : nullptr);
            return 0;
        });
    }

    // The service's base address: a path on the stand-in, or none at all.
    static void SetBase(const char* path) {
        if (path)
            GetPreferences()->SetKeyValue(Symbol(WebHeaders::kBaseAddressKey), String(Web().Url(path).c_str()));
        else
            GetPreferences()->RemoveKey(Symbol(WebHeaders::kBaseAddressKey));
    }

    // Writes a file into "<Temp>/" behind the location's back, then lets it
    // list its folder again.
    void WriteTemp(const std::string& name, const std::string& bytes) {
        {
            std::ofstream file(mTempPath + name, std::ios::binary | std::ios::trunc);
            file << bytes;
        }
        static_cast<ResourceConcreteLocation_Directory*>(mpTemp.Get())->GetDirectory()->Refresh();
    }
    bool TempHas(const std::string& name) const { return std::filesystem::exists(mTempPath + name); }
    std::string ReadTemp(const std::string& name) const {
        std::ifstream file(mTempPath + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    ResourceAddressString TempAddress(const std::string& name) const {
        return mpTemp->GetAddress().CreateChildString(String(name.c_str()));
    }

    std::string mTempPath;
    Ptr<ResourceConcreteLocation> mpTemp;
    std::unique_ptr<ObjectCacheManager> mpCache;
};

using Fixture = FixtureOn<HandleRegistryFixture>;

} // namespace ResourceWeb
