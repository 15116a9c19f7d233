#pragma once

// Text built by appending its pieces in order. GCC 12's optimiser warns
// falsely (stringop-overflow, restrict) where `"text" + std::string` inserts
// at the front of a temporary, so the tests build such texts with this.

#include <string>
#include <string_view>

namespace TestText {

template <typename... Pieces>
std::string Joined(const Pieces&... pieces) {
    std::string text;
    (text.append(std::string_view(pieces)), ...);
    return text;
}

} // namespace TestText
