#pragma once

// A fixture script's layouts.txt: one line per type it stores, "<type>
// <crc>", the CRC of the member list it wrote. Each type's description must
// carry the same CRC.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/Symbol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The number of types checked.
inline int32_t ExpectWrittenLayoutsMatch(const std::filesystem::path& layoutsFile) {
    std::ifstream layouts(layoutsFile);
    EXPECT_TRUE(layouts.good()) << layoutsFile;
    std::string line;
    int32_t checked = 0;
    while (std::getline(layouts, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string crc;
        fields >> name >> crc;
        if (name.empty())
            continue;
        SCOPED_TRACE(name);
        MetaClassDescription* const description = FindMetaClassDescription(Symbol(name.c_str()));
        EXPECT_NE(description, nullptr);
        if (description)
            EXPECT_EQ(GetMetaVersionCrc(description), uint32_t(std::stoul(crc, nullptr, 16)));
        ++checked;
    }
    return checked;
}
