#pragma once

// A fixture writer's "layouts.txt": one line per type it stores, "<type>
// <crc>", the CRC of the member list it wrote. Each line is held against
// the engine's version record of that type, whose description must exist.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/Symbol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The number of types checked; 0 when the file does not open.
inline int32_t ExpectWriterLayouts(const std::filesystem::path& file) {
    std::ifstream layouts(file);
    EXPECT_TRUE(layouts.good()) << file;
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
