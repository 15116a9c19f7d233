#pragma once

// Whole objects written and read back: the stored forms, a round trip
// through one of them, and a fixture with the services the container
// streams need and the console captured.

#include "MetaStreamJSONTestSupport.h"
#include "MetaStreamTestSupport.h"

#include <gtest/gtest.h>

namespace MetaStreamTest {

// The stored forms a record is read back from.
struct StoredForm {
    const char* name;
    bool json;
    bool compress;
};
inline constexpr StoredForm kStoredForms[] = {{"binary", false, false}, {"compressed", false, true}, {"json", true, false}};

// Writes the object in one stored form and reads it into `read`: the
// reader's result, 0 when writing failed. A JSON text must be one valid
// document to RapidJSON as well.
template <class T>
int32_t WriteAndReadBack(T& written, T& read, const StoredForm& form) {
    if (form.json) {
        const std::string text = WriteJSON(written);
        EXPECT_EQ(RapidJsonComplaint(text), "") << text;
        return text.empty() ? 0 : ReadJSON(text, read);
    }
    const Bytes file = WriteObject(written, form.compress);
    return file.empty() ? 0 : ReadObject(file, read);
}

class MetaStreamFixture : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(services.ok); }

    ContainerServices services;
    ConsoleCapture console;
};

} // namespace MetaStreamTest
