#pragma once

// The stand-in device's call log read as the frame's structure: one line
// per top-level profiler event (a view), "view| pass pass:cds {...}", with
// nested events (passes, referenced views) in order and, after a pass, the
// clears made inside it ("c" colour, "d" depth, "s" stencil).

#include "Platform/d3d9/Device.h"

#include <string>
#include <vector>

namespace DeviceTrace {

inline std::vector<std::string> ReadViews(const d3d9::IDirect3DDevice9& device) {
    std::vector<std::string> lines;
    size_t depth = 0;
    std::vector<uint32_t> clears;
    for (const d3d9::DeviceCall& call : device.Calls()) {
        if (call.mKind == d3d9::DeviceCallKind::BeginEvent) {
            const std::string name = device.EventName(call.mIndex);
            if (depth == 0)
                lines.push_back(name + "|");
            else
                lines.back() += " " + name;
            ++depth;
            clears.push_back(0);
        } else if (call.mKind == d3d9::DeviceCallKind::EndEvent && depth > 0) {
            if (const uint32_t flags = clears.back()) {
                lines.back() += ":";
                lines.back() += (flags & d3d9::D3DCLEAR_TARGET) ? "c" : "";
                lines.back() += (flags & d3d9::D3DCLEAR_ZBUFFER) ? "d" : "";
                lines.back() += (flags & d3d9::D3DCLEAR_STENCIL) ? "s" : "";
            }
            --depth;
            clears.pop_back();
        } else if (call.mKind == d3d9::DeviceCallKind::Clear && depth > 0) {
            clears.back() |= call.mIndex;
        }
    }
    return lines;
}

// The view names of the lines, in order.
inline std::vector<std::string> ViewNames(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::string& line : lines)
        names.push_back(line.substr(0, line.find('|')));
    return names;
}

} // namespace DeviceTrace
