#pragma once

// A fresh stand-in device with a 32x16 windowed back buffer and a 24-bit
// depth-stencil buffer, and the device context made over it: what the
// render benchmarks draw and upload into.

#include "GameEngine/render/core/GFXPlatformContext.h"
#include "Platform/d3d9/Direct3D.h"

// False when the device or its context could not be made; the caller
// releases whatever was made.
inline bool CreateSmallBenchDevice(d3d9::IDirect3D9*& direct3D, d3d9::IDirect3DDevice9*& device) {
    d3d9::StandIn::Reset();
    direct3D = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    d3d9::D3DPRESENT_PARAMETERS parameters;
    parameters.BackBufferWidth = 32;
    parameters.BackBufferHeight = 16;
    parameters.BackBufferFormat = d3d9::D3DFMT_X8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.Windowed = 1;
    parameters.EnableAutoDepthStencil = 1;
    parameters.AutoDepthStencilFormat = d3d9::D3DFMT_D24S8;
    return direct3D->CreateDevice(0, d3d9::D3DDEVTYPE_HAL, nullptr,
                                  d3d9::D3DCREATE_MULTITHREADED | d3d9::D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                  &parameters, &device) == d3d9::D3D_OK &&
           GFXPlatformContext::Create(device);
}
