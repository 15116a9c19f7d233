#pragma once

// A test suite over the fixture `Base` that shares one web stand-in: a
// fresh folder holding the certificates, a trusted server on the suite's
// routes, and the test authority as the transport's bundle. Suites on the
// same base reuse the folder and server objects, one suite after another.

#include "../support/TempFolder.h"
#include "../support/WebFake.h"

#include "GameEngine/net/HttpCurl.h"

#include <gtest/gtest.h>

#include <string>

template <class Base>
class WebSuiteOn : public Base {
protected:
    // Makes the folder "<prefix>_XXXXXX" and its certificates, starts the
    // trusted server `name` on the routes and hands the authority to the
    // transport. From SetUpTestSuite, through ASSERT_NO_FATAL_FAILURE.
    static void StartWeb(const char* prefix, const char* name, const std::string& routes) {
        std::string error;
        const std::string& folder = Folder().Create(prefix);
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(WebFake::MakeCertificates(folder, error)) << error;
        ASSERT_TRUE(Web().Start(folder, name, routes, WebFake::Identity::eTrusted, error)) << error;
        HttpCurl::SetCertificateAuthorityFile(String(WebFake::AuthorityFile(folder).c_str()));
    }
    // From TearDownTestSuite, once other servers in the folder have stopped.
    static void StopWeb() {
        Web().Stop();
        HttpCurl::SetCertificateAuthorityFile(String());
        Folder().Remove();
    }

    static TempFolder& Folder() {
        static TempFolder folder;
        return folder;
    }
    static WebFake& Web() {
        static WebFake web;
        return web;
    }
};
