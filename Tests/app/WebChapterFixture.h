#pragma once

// One of the demo's chapters in a whole engine whose web service is the
// stand-in: the suite's server (started by the suite on its routes), the
// chapter's script copied into the game folder, the engine started with
// the service address "<stand-in>/svc", and an empty request log.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "../net/WebSuiteFixture.h"

#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

class WebChapterFixture : public WebSuiteOn<EngineTest::ChapterFixture> {
protected:
    explicit WebChapterFixture(const char* script) : mpScript(script) {}

    static void TearDownTestSuite() { StopWeb(); }

    void SetUp() override {
        ChapterFixture::SetUp();
        EngineTest::CopyDemoScripts(GameFolder(), {mpScript});
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(GetPreferences(), nullptr);
        GetPreferences()->SetKeyValue(Symbol(WebHeaders::kBaseAddressKey), String(Web().Url("/svc").c_str()));
        Web().ClearLog();
    }
    void TearDown() override {
        StopEngine();
        ChapterFixture::TearDown();
    }

private:
    const char* mpScript;
};
