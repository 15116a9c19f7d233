#pragma once

// Vertex arrays for the tests of vertex animation: samples made from a list
// of floats (x, y, z of each vertex) and read back as one.

#include "GameEngine/animation/values/K3VertexBufferSample.h"

#include <gtest/gtest.h>

#include <vector>

namespace VertexSampleTest {

using Verts = std::vector<float>;

// A sample holding its own heap array of the given floats.
template <class S = K3PositionSample>
S SampleOf(const Verts& floats) {
    S sample;
    K3VertexSampleDataBase* const data = sample.MakeUnique();
    EXPECT_NE(data, nullptr);
    if (!data)
        return sample;
    EXPECT_TRUE(data->Resize(int32_t(floats.size() / 3)));
    for (size_t i = 0; i < floats.size(); ++i)
        data->GetFloats()[i] = floats[i];
    return sample;
}

inline Verts FloatsOf(const K3VertexBufferSampleBase& sample) {
    const K3VertexSampleDataBase* const data = sample.GetData();
    if (!data)
        return {};
    return Verts(data->GetFloats(), data->GetFloats() + size_t(data->GetNumVerts()) * 3);
}

inline void ExpectVerts(const Verts& expected, const Verts& actual, float tolerance = 1e-5f) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(expected[i], actual[i], tolerance) << "float " << i;
}

} // namespace VertexSampleTest
