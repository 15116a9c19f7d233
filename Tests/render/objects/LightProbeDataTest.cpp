/*
 * Checks how light probe data is loaded, sampled, converted, written and copied. An object holds
 * one block that begins with its cells, 72 bytes apiece, and gives 80 bytes to a probe. Load fills
 * an object from a fixture file; Sample then walks from cell to cell, and its SampleState carries
 * the cell index into the next call, so a walk begins where the last one ended. Older records
 * reach the same packed block through ConvertOlderForm, and refused input must leave the object
 * empty. Expected colours are worked out in stored 16-bit units and scaled at the end.
 */
#include "../../fuzz/LightProbeFuzzInputs.h"
#include "../../fuzz/SavedFuzzInputs.h"
#include "../../support/ConsoleCapture.h"

#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/render/objects/LightProbeData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace {

using MetaStreamTest::Bytes;

// Worked out here and not taken from the class, so the sampling tests do not share a wrong
// constant with the code they check.
constexpr float kScale = 32.0f / 32767.0f;

// A file that cannot be opened gives empty Bytes and no error, which is why callers assert that
// the result is not empty before reading it. Binary mode keeps line-end translation from changing
// the bytes.
Bytes ProbeFile(const char* folder, const char* name) {
    std::ifstream file(std::filesystem::path(folder) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// The probe files of make_probes.py, read as the engine reads them.
void Load(const char* name, LightProbeData& probes) {
    // A fatal assertion needs a function that returns void, and it leaves only this function: the
    // calling test goes on with the probes as they stand.
    const Bytes bytes = ProbeFile(ENGINE_PROBE_FIXTURES, name);
    ASSERT_FALSE(bytes.empty()) << name;
    // Holds the console output of the read, so that a refusal shows its reason in the failure
    // message.
    ConsoleCapture console;
    ASSERT_EQ(MetaStreamTest::ReadObject(bytes, probes), eMetaOp_Succeed) << name << console.Text();
}

TEST(LightProbeData, StoredCoefficientsScaleBy32Over32767) {
    // The bits are 2^-10 x (1 + 2^-15), the float nearest to 32 / 32767. Comparing bits pins the
    // exact rounding, which a tolerance would let drift.
    EXPECT_EQ(std::bit_cast<uint32_t>(LightProbeData::kCoefficientScale), 0x3A800100u);
    // Full scale must come back as exactly 32, with no rounding left over.
    EXPECT_EQ(32767.0f * LightProbeData::kCoefficientScale, 32.0f);
}

TEST(LightProbeData, FilesOfTheCurrentFormLoad) {
    const struct {
        const char* file;
        int32_t tetrahedra;
        int32_t probes;
    } cases[] = {
        {"corner.probe", 2, 4},
        {"cycle.probe", 3, 4},
        {"empty.probe", 0, 0},
    };
    for (const auto& c : cases) {
        LightProbeData probes;
        Load(c.file, probes);
        EXPECT_EQ(probes.mName, String(c.file)) << c.file;
        EXPECT_EQ(probes.mVersion, 1) << c.file;
        EXPECT_EQ(probes.GetTetrahedraCount(), c.tetrahedra) << c.file;
        EXPECT_EQ(probes.GetProbeCount(), c.probes) << c.file;
        // A cell takes 48 bytes of matrix, 16 of neighbours and 8 of corners; a probe takes 12 of
        // position, 12 of hull ray and 56 of coefficients with their padding. The corner file
        // therefore needs 2 x 72 + 4 x 80 = 464 bytes.
        EXPECT_EQ(probes.GetBlockSize(), uint32_t(72 * c.tetrahedra + 80 * c.probes)) << c.file;
        // Without probes there is no element to index, so the checks below would read outside the
        // block.
        if (c.probes == 0)
            continue;
        EXPECT_EQ(probes.GetVertices()[2], Vector3(0, 0, 1)) << c.file;
        // Red k of probe i is stored as 1000 x (i + 1) + k, here 4000 + 8, and green is its
        // negative. The sampling test relies on this pattern.
        EXPECT_EQ(probes.GetProbeSH()[3].mRed[8], 4008) << c.file;
        EXPECT_EQ(probes.GetProbeSH()[3].mGreen[8], -4008) << c.file;
        EXPECT_EQ(probes.GetProbeSH()[1].mBlue[0], 32767) << c.file;
    }
}

// The unit corner: points (1,0,0), (0,1,0), (0,0,1) and the origin with red
// coefficient 0 of 1000, 2000, 3000, 4000 and blue coefficient 0 of 32767
// each; cell 1 lies outside the slanted face.
TEST(LightProbeData, SamplesWalkToTheCellThatHoldsThePoint) {
    LightProbeData probes;
    Load("corner.probe", probes);
    const float third = 1.0f / 3.0f;
    const struct {
        const char* label;
        Vector3 point;
        // The cell index left by an earlier sample; -1 stands for none, and the walk then begins
        // at cell 0.
        int32_t start;
        int32_t cell;
        // The weights of an inner cell are x, y, z and 1 - x - y - z. For (0.1, 0.2, 0.3) that
        // leaves 0.4 for the origin, and red is 100 + 400 + 900 + 1600 = 3000. A weight of 0 still
        // counts as inside. An outer cell has three hull points, so its fourth weight is 0.
        float weights[4];
        float red;    // red coefficient 0, in stored units
        float blue;   // blue coefficient 0: the weights' sum times 32
    } cases[] = {
        {"inside, first sample", {0.25f, 0.25f, 0.25f}, -1, 0, {0.25f, 0.25f, 0.25f, 0.25f}, 2500, 32},
        {"on a face", {0.0f, 0.5f, 0.25f}, -1, 0, {0.0f, 0.5f, 0.25f, 0.25f}, 0.5f * 2000 + 0.25f * 3000 + 0.25f * 4000, 32},
        {"at a probe", {0, 0, 0}, -1, 0, {0, 0, 0, 1}, 4000, 32},
        {"outside: three hull points", {1, 1, 1}, -1, 1, {third, third, third, 0}, 2000, 32},
        {"outside, from the inner cell", {1.2f, 1.0f, 0.8f}, 0, 1, {8.0f / 15, third, 2.0f / 15, 0}, 1600, 32},
        {"back inside from the outer cell", {0.1f, 0.2f, 0.3f}, 1, 0, {0.1f, 0.2f, 0.3f, 0.4f}, 100 + 400 + 900 + 1600, 32},
        {"a stale index starts at 0", {0.25f, 0.25f, 0.25f}, 7, 0, {0.25f, 0.25f, 0.25f, 0.25f}, 2500, 32},
    };
    for (const auto& c : cases) {
        LightProbeData::SampleState state;
        state.mTetrahedron = c.start;
        probes.Sample(c.point, state);
        EXPECT_EQ(state.mTetrahedron, c.cell) << c.label;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(state.mWeights[i], c.weights[i], 1e-5f) << c.label << " weight " << i;
        EXPECT_NEAR(state.mCoefficients[0].x, c.red * kScale, 1e-4f) << c.label;
        // Green is stored as the negative of red, so a swap of the two channels would show here.
        EXPECT_NEAR(state.mCoefficients[0].y, -c.red * kScale, 1e-4f) << c.label;
        EXPECT_NEAR(state.mCoefficients[0].z, c.blue, 1e-4f) << c.label;
        EXPECT_EQ(state.mCoefficients[0].w, 0.0f) << c.label;
        // Coefficient 8 is stored 8 units above coefficient 0 in these probes, so the blend rises
        // by 8 times the sum of the weights that belong to a probe. In cell 1 the fourth weight
        // has no probe behind it and is left out. The first case gives 2500 + 8 = 2508 units.
        EXPECT_NEAR(state.mCoefficients[8].x, (c.red + 8 * (c.weights[0] + c.weights[1] + c.weights[2] +
                                                              (c.cell == 0 ? c.weights[3] : 0.0f))) * kScale, 1e-4f)
            << c.label;
    }
}

TEST(LightProbeData, APointInNoCellKeepsTheLastWeightsAndGivesZero) {
    LightProbeData probes;
    Load("corner.probe", probes);
    LightProbeData::SampleState state;
    // Leaves cell 0 and four weights of 0.25 in the state, so that the next call has old values to
    // keep.
    probes.Sample(Vector3(0.25f, 0.25f, 0.25f), state);
    // Beyond the face opposite corner 0, where no cell lies.
    probes.Sample(Vector3(-1.0f, 0.2f, 0.2f), state);
    EXPECT_EQ(state.mTetrahedron, 0);
    // The point's own first weight would be -1. Finding 0.25 shows that the failed walk wrote no
    // weights, though it did clear the coefficients.
    EXPECT_EQ(state.mWeights[0], 0.25f);
    for (const Vector4& coefficient : state.mCoefficients)
        EXPECT_EQ(coefficient, Vector4());

    LightProbeData empty;
    Load("empty.probe", empty);
    // With no cells there is nowhere to start, so the index must stay at -1 and not become 0,
    // which would name a cell that does not exist.
    LightProbeData::SampleState fresh;
    empty.Sample(Vector3(0, 0, 0), fresh);
    EXPECT_EQ(fresh.mTetrahedron, -1);
    for (const Vector4& coefficient : fresh.mCoefficients)
        EXPECT_EQ(coefficient, Vector4());
}

// Three cells over the corner in turned corner orders lead round in a
// circle; a point outside all of them uses up the steps. The cell the walk
// ends in is evaluated with its own weights: (2, 1, 1) gives corners 0, 1, 2
// weights 2, 1, 1, not another cell's weights on these corners.
TEST(LightProbeData, AnExhaustedWalkEvaluatesTheCellItEndsIn) {
    LightProbeData probes;
    Load("cycle.probe", probes);
    LightProbeData::SampleState state;
    probes.Sample(Vector3(2, 1, 1), state);
    EXPECT_EQ(state.mTetrahedron, 0);
    EXPECT_EQ(state.mWeights[0], 2.0f);
    // The fourth weight is 1 - 2 - 1 - 1 = -3. A negative weight normally sends the walk on, so
    // seeing it here shows that the walk stopped because its steps ran out.
    EXPECT_EQ(state.mWeights[3], -3.0f);
    // The sum is 2000 + 2000 + 3000 = 7000 stored units, about 6.84 after scaling. The fourth
    // weight of -3 adds nothing to it.
    EXPECT_NEAR(state.mCoefficients[0].x, (2 * 1000 + 2000 + 3000) * kScale, 1e-4f);
}

// Each way the stored bytes can lie, with the refusal naming it.
TEST(LightProbeData, DamagedFilesAreRefused) {
    const struct {
        const char* file;
        // A part of the console text that only the intended refusal should produce. Checking the
        // status alone would let a file pass that was refused for a different reason. In the row
        // with 5 probes, 2 x 72 + 5 x 80 gives the 544 bytes.
        const char* message;
    } cases[] = {
        {"block_cut_short.probe", "more than the stream holds"},
        {"corner_past_the_points.probe", "tetrahedron 0 names corners (0, 1, 2, 4) of 4 probes"},
        {"huge_counts.probe", "2147483647 tetrahedra and 2147483647 probes need"},
        {"inner_corner_marked_0xfffd.probe", "corners (0, 1, 2, 65533)"},
        {"negative_count.probe", "negative counts (-1 tetrahedra, 4 probes)"},
        {"one_probe_claimed_more.probe", "2 tetrahedra and 5 probes need 544 bytes"},
        {"outer_corner_past_the_points.probe", "tetrahedron 1 names corners (0, 9, 2, 65535)"},
    };
    for (const auto& c : cases) {
        // The damaged files are kept with the fuzzer's saved inputs, so the test at the end of
        // this file replays the same bytes.
        const Bytes bytes = ProbeFile(ENGINE_FUZZ_INPUTS "/light_probe", c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        ConsoleCapture console;
        LightProbeData probes;
        EXPECT_NE(MetaStreamTest::ReadObject(bytes, probes), eMetaOp_Succeed) << c.file;
        EXPECT_NE(console.Text().find(c.message), std::string::npos) << c.file << ": " << console.Text();
        // Nothing is left that a sample could walk into.
        EXPECT_EQ(probes.GetBlockSize(), 0u) << c.file;
        EXPECT_EQ(probes.GetTetrahedra(), nullptr) << c.file;
        EXPECT_EQ(probes.GetTetrahedraCount(), 0) << c.file;
        EXPECT_EQ(probes.GetProbeCount(), 0) << c.file;
    }
}

TEST(LightProbeData, WritingStoresTheCurrentFormAndReadsBackTheSameBlock) {
    LightProbeData probes;
    Load("corner.probe", probes);
    // Set to the older version on purpose: the write itself has to put the current one back, in
    // the object as well as in the bytes.
    probes.mVersion = 0;
    const Bytes written = MetaStreamTest::WriteObject(probes);
    EXPECT_EQ(probes.mVersion, 1);
    LightProbeData again;
    ASSERT_EQ(MetaStreamTest::ReadObject(written, again), eMetaOp_Succeed);
    EXPECT_EQ(again.mVersion, 1);
    EXPECT_EQ(again.mName, probes.mName);
    ASSERT_EQ(again.GetBlockSize(), probes.GetBlockSize());
    // The cells stand at the start of the block, so comparing the whole block size from there
    // covers the positions, hull rays and coefficients too.
    EXPECT_EQ(std::memcmp(again.GetTetrahedra(), probes.GetTetrahedra(), probes.GetBlockSize()), 0);

    // 2 tetrahedra and 5 probes put 544 bytes after the members.
    LightProbeData none;
    // Both objects have default members and an empty name, so the difference between their written
    // sizes is the block alone: 2 x 72 + 5 x 80 = 544.
    LightProbeData twoByFive;
    ASSERT_TRUE(twoByFive.Allocate(2, 5));
    EXPECT_EQ(MetaStreamTest::WriteObject(twoByFive).size() - MetaStreamTest::WriteObject(none).size(), 544u);

    // Clearing frees the block and forgets the name.
    again.Clear();
    EXPECT_EQ(again.GetBlockSize(), 0u);
    EXPECT_EQ(again.GetProbeCount(), 0);
    EXPECT_TRUE(again.mName.empty());
}

// The two single-count limits are the smallest that fail: 29826162 x 72 = 2147483664 and 26843546
// x 80 = 2147483680, both just over 2147483647, while one less of either would fit. A product
// taken in 32 bits would wrap and let them through.
TEST(LightProbeData, BlocksTooLargeForTheStoredSizeAreNotMade) {
    const struct {
        int32_t tetrahedra;
        int32_t probes;
        bool made;
    } cases[] = {
        {0, 0, true},
        {2, 4, true},
        {-1, 4, false},
        {4, -1, false},
        {29826162, 0, false},   // 72 x this passes 2^31 - 1
        {0, 26843546, false},   // 80 x this passes 2^31 - 1
        {0x7FFFFFFF, 0x7FFFFFFF, false},
    };
    for (const auto& c : cases) {
        LightProbeData probes;
        // Gives the object a block first, so that a refused request has something to drop and the
        // checks below do not pass merely because the object was new.
        ASSERT_TRUE(probes.Allocate(2, 4));
        EXPECT_EQ(probes.Allocate(c.tetrahedra, c.probes), c.made) << c.tetrahedra << " " << c.probes;
        if (!c.made) {
            // The block held before is gone, and so are its counts.
            EXPECT_EQ(probes.GetBlockSize(), 0u);
            EXPECT_EQ(probes.GetTetrahedra(), nullptr);
            EXPECT_EQ(probes.GetTetrahedraCount(), 0);
            EXPECT_EQ(probes.GetProbeCount(), 0);
        }
    }
}

// The older member-wise records: matrix columns become rows, coefficients
// are clamped to +-32 and stored in 1/32767 of 32.
TEST(LightProbeData, TheOlderFormIsConverted) {
    LightProbeData::OlderForm older;
    LightProbeData::Tetrahedra& tetrahedron = *older.mTetrahedra.AddElement();
    for (int i = 0; i < 16; ++i)
        tetrahedron.mMatrix[i] = float(i);
    // Corners are 32 bits wide here and 16 in the packed cell. The value 0xFFFE in the fourth
    // place is accepted although there are only four probes, so it is not checked as a probe index
    // there.
    const int32_t corners[4] = {3, 2, 1, 0xFFFE};
    // Neighbours pass through unchanged: 5 and 2 are kept although this form holds a single cell.
    const int32_t neighbours[4] = {-1, 5, 0, 2};
    std::copy(std::begin(corners), std::end(corners), tetrahedron.mPointIndex.begin());
    std::copy(std::begin(neighbours), std::end(neighbours), tetrahedron.mNeighbourIndex.begin());
    for (int i = 0; i < 4; ++i) {
        *older.mVertices.AddElement() = Vector3(float(i), 0, 0);
        *older.mHullRays.AddElement() = Vector3(0, float(i), 0);
        older.mProbeSH.AddElement();
    }
    // A value is clamped to +-32, multiplied by 32767 / 32 and cut towards zero: 16 gives 16383.5
    // and is stored as 16383, and -1 gives -1023.97 and is stored as -1023. The lower limit is
    // -32767, not -32768. NaN must become 0, since clamping by comparison does not catch it and
    // turning it into an integer is undefined.
    const struct {
        float value;
        int16_t stored;
    } coefficients[] = {
        {40.0f, 32767}, {-40.0f, -32767}, {32.0f, 32767}, {16.0f, 16383},
        {-1.0f, -1023}, {0.0f, 0},        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (int k = 0; k < int(std::size(coefficients)); ++k) {
        older.mProbeSH[1].mRed[k] = coefficients[k].value;
        // Red of one probe and blue of another are filled, so that a mix-up of probes or channels
        // would show.
        older.mProbeSH[2].mBlue[k] = coefficients[k].value;
    }
    LightProbeData probes;
    ASSERT_TRUE(probes.ConvertOlderForm(older));
    const LightProbeData::PackedTetrahedron& packed = probes.GetTetrahedra()[0];
    // Packed entry 4 x r + c comes from older entry r + 4 x c. Row 0 is therefore 0, 4, 8, 12, and
    // the older entries 3, 7, 11 and 15 are dropped.
    const float rows[12] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(packed.mMatrix[i], rows[i]) << i;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(packed.mCorners[k], uint16_t(corners[k])) << k;
        EXPECT_EQ(packed.mNeighbours[k], neighbours[k]) << k;
    }
    for (int k = 0; k < int(std::size(coefficients)); ++k) {
        EXPECT_EQ(probes.GetProbeSH()[1].mRed[k], coefficients[k].stored) << coefficients[k].value;
        EXPECT_EQ(probes.GetProbeSH()[2].mBlue[k], coefficients[k].stored) << coefficients[k].value;
    }
    EXPECT_EQ(probes.GetHullRays()[3], Vector3(0, 3, 0));
    EXPECT_EQ(probes.GetVertices()[1], Vector3(1, 0, 0));

    // The coefficient sets count the probes: a probe without its vertex or
    // hull ray, or a corner past the probes, makes nothing; vertices and hull
    // rays beyond the probes are left over.
    const struct {
        const char* label;
        int32_t vertices;
        int32_t rays;
        int32_t sets;
        int32_t corner;
        int32_t probes;   // -1: refused
    } lists[] = {
        {"fewer vertices", 3, 4, 4, 0, -1},
        {"fewer hull rays", 4, 3, 4, 0, -1},
        {"fewer coefficient sets", 4, 4, 3, 0, 3},
        {"corner past the probes", 4, 4, 3, 3, -1},
    };
    for (const auto& l : lists) {
        LightProbeData::OlderForm form;
        *form.mTetrahedra.AddElement() = tetrahedron;
        // The copied cell names corners 3, 2 and 1. Putting 0 in place of the 3 makes it valid for
        // three probes; the last row puts the 3 back, one past the highest index of 2.
        form.mTetrahedra[0].mPointIndex[0] = l.corner;
        for (int i = 0; i < l.vertices; ++i)
            *form.mVertices.AddElement() = older.mVertices[i];
        for (int i = 0; i < l.rays; ++i)
            *form.mHullRays.AddElement() = older.mHullRays[i];
        for (int i = 0; i < l.sets; ++i)
            *form.mProbeSH.AddElement() = older.mProbeSH[i];
        LightProbeData converted;
        EXPECT_EQ(converted.ConvertOlderForm(form), l.probes >= 0) << l.label;
        // A refusal is -1 in the table but must leave a count of 0, hence the max.
        EXPECT_EQ(converted.GetProbeCount(), std::max(l.probes, 0)) << l.label;
        // One cell and three probes make 72 + 240 = 312 bytes; a refusal leaves no block at all.
        EXPECT_EQ(converted.GetBlockSize(), l.probes < 0 ? 0u : 72u + 80u * uint32_t(l.probes)) << l.label;
        if (converted.GetProbeCount() > 1)
            EXPECT_EQ(converted.GetProbeSH()[1].mRed[0], 32767) << l.label;
    }
}

// Blue coefficient 0 is 40 in every probe of the older file and red k of
// probe i is (i + 1) + k / 10: converted, they are clamped and quantised.
TEST(LightProbeData, FilesOfTheOlderFormLoadConvertedAndMarkTheStream) {
    const LightProbeFuzz::OlderLayout olderLayout;
    ConsoleCapture console;
    // The stream is opened by hand because its flags have to be looked at after the read and
    // before it is closed.
    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(MetaStreamTest::StreamOf(ProbeFile(ENGINE_PROBE_FIXTURES, "older_corner.probe")),
                            MetaStream::eMetaStream_Read));
    LightProbeData probes;
    ASSERT_EQ(MetaSerializeFull(&stream, &probes, GetMetaClassDescription<LightProbeData>()), eMetaOp_Succeed)
        << console.Text();
    // The flag tells whoever opened the stream that the object did not come from the current form.
    EXPECT_TRUE(stream.GetFlags() & MetaStream::eStreamFlag_Converted);
    stream.Close();
    EXPECT_EQ(probes.mName, String("older_corner.probe"));
    // Loading keeps the version that was stored, even though the block is already packed; writing
    // below is what raises it to 1.
    EXPECT_EQ(probes.mVersion, 0);
    ASSERT_EQ(probes.GetTetrahedraCount(), 2);
    ASSERT_EQ(probes.GetProbeCount(), 4);
    // Three rows of four for the outer cell. The last one applied to (x, y, z, 1) is 1 - x - y -
    // z: 0 on the slanted face and -2 at (1, 1, 1), outside it.
    const float sweep[12] = {0, 0, 0, 0, 0, 0, 0, std::sqrt(3.0f), -1, -1, -1, 1};
    for (int i = 0; i < 12; ++i) {
        // Ones at entries 0, 5 and 10 make the inner cell's matrix the identity, so its first
        // three weights are simply x, y and z.
        EXPECT_EQ(probes.GetTetrahedra()[0].mMatrix[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
        EXPECT_FLOAT_EQ(probes.GetTetrahedra()[1].mMatrix[i], sweep[i]) << i;
    }
    EXPECT_EQ(probes.GetTetrahedra()[1].mCorners[3], LightProbeData::kOuterQuadratic);
    // Neighbour 3 lies across the face opposite corner 3. That corner is the origin, so the face
    // is the slanted one and the way leads to the outer cell.
    EXPECT_EQ(probes.GetTetrahedra()[0].mNeighbours[3], 1);
    EXPECT_EQ(probes.GetHullRays()[3], Vector3(-1, -1, -1) * (1.0f / std::sqrt(3.0f)));
    // Red 1.8 x 32767 / 32 = 1843.1 is stored as 1843, and 4.5 gives 4607.9, stored as 4607: the
    // fraction is cut, not rounded.
    const struct {
        int probe;
        int k;
        int16_t red;
    } reds[] = {{0, 0, 1023}, {0, 8, 1843}, {3, 0, 4095}, {3, 5, 4607}};
    for (const auto& r : reds) {
        EXPECT_EQ(probes.GetProbeSH()[r.probe].mRed[r.k], r.red) << r.probe << " " << r.k;
        EXPECT_EQ(probes.GetProbeSH()[r.probe].mGreen[r.k], -r.red) << r.probe << " " << r.k;
    }
    EXPECT_EQ(probes.GetProbeSH()[2].mBlue[0], 32767);
    EXPECT_EQ(probes.GetProbeSH()[2].mPad, 0);

    LightProbeData::SampleState state;
    probes.Sample(Vector3(1, 1, 1), state);
    EXPECT_EQ(state.mTetrahedron, 1);
    // The stored 40 was clamped to 32 in all probes, and weights that sum to 1 give 32 back.
    EXPECT_NEAR(state.mCoefficients[0].z, 32.0f, 1e-4f);

    // Written again, it is the current form.
    const Bytes written = MetaStreamTest::WriteObject(probes);
    LightProbeData current;
    ASSERT_EQ(MetaStreamTest::ReadObject(written, current), eMetaOp_Succeed);
    EXPECT_EQ(current.mVersion, 1);
    ASSERT_EQ(current.GetBlockSize(), probes.GetBlockSize());
    EXPECT_EQ(std::memcmp(current.GetTetrahedra(), probes.GetTetrahedra(), probes.GetBlockSize()), 0);
}

// A copy, made through the type's object operations, holds a block of its
// own: it outlives its source with the same bytes.
TEST(LightProbeData, ACopyOwnsItsBlock) {
    MetaClassDescription* const description = GetMetaClassDescription<LightProbeData>();
    for (const char* file : {"corner.probe", "empty.probe"}) {
        auto source = std::make_unique<LightProbeData>();
        Load(file, *source);
        // The bytes are saved now because the source is gone by the time the copy is compared.
        const Bytes block(reinterpret_cast<const uint8_t*>(source->GetTetrahedra()),
                          reinterpret_cast<const uint8_t*>(source->GetTetrahedra()) + source->GetBlockSize());
        // Raw memory with the type's size and alignment: CopyConstruct builds the object in it, as
        // the engine does when it only has a type description.
        alignas(LightProbeData) unsigned char storage[sizeof(LightProbeData)] = {};
        description->CopyConstruct(storage, source.get());
        // The array still has the type of bytes, so launder is needed to reach the object that was
        // built in it.
        LightProbeData& copy = *std::launder(reinterpret_cast<LightProbeData*>(storage));
        EXPECT_EQ(copy.GetProbeCount(), source->GetProbeCount()) << file;
        EXPECT_EQ(copy.mName, String(file));
        // The empty file has no block, so comparing addresses would prove nothing for it.
        if (source->GetBlockSize() > 0)
            EXPECT_NE(copy.GetTetrahedra(), source->GetTetrahedra()) << file;
        // Freed before the comparison: a copy that shared the block would now point at released
        // memory.
        source.reset();
        ASSERT_EQ(copy.GetBlockSize(), block.size()) << file;
        EXPECT_TRUE(std::equal(block.begin(), block.end(), reinterpret_cast<const uint8_t*>(copy.GetTetrahedra())))
            << file;
        // No destructor runs by itself for an object built in a byte array, so its block and name
        // are released here.
        description->Destroy(&copy);
    }
}

// The fuzzer's seeds, written from the stored layout, all load with their
// cells, probes and coefficients; they and the saved inputs replay through
// the fuzzer's own code.
TEST(LightProbeData, SeedsAndSavedFuzzInputsReadConsistently) {
    const LightProbeFuzz::OlderLayout olderLayout;
    ConsoleCapture console;
    for (const LightProbeFuzz::StoredProbes& p : LightProbeFuzz::StoredProbeSets()) {
        SCOPED_TRACE(p.mpName);
        const Bytes seed = LightProbeFuzz::WriteStoredProbes(p);
        LightProbeData probes;
        ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(seed, probes)) << console.Text();
        // Version 2 reads like version 1.
        EXPECT_EQ(p.mVersion, probes.mVersion);
        ASSERT_EQ(int32_t(p.mTetrahedra.size()), probes.GetTetrahedraCount());
        ASSERT_EQ(int32_t(p.mPositions.size()), probes.GetProbeCount());
        EXPECT_EQ(72 * p.mTetrahedra.size() + 80 * p.mPositions.size(), probes.GetBlockSize());
        for (size_t t = 0; t < p.mTetrahedra.size(); ++t) {
            // One late entry of each member is compared, which is enough to show a shift in the
            // layout without repeating the whole block.
            EXPECT_EQ(p.mTetrahedra[t].mColumns[7], probes.GetTetrahedra()[t].mMatrix[7]);
            EXPECT_EQ(p.mTetrahedra[t].mNeighbours[3], probes.GetTetrahedra()[t].mNeighbours[3]);
            EXPECT_EQ(p.mTetrahedra[t].mCorners[3], probes.GetTetrahedra()[t].mCorners[3]);
        }
        for (size_t k = 0; k < p.mPositions.size(); ++k) {
            EXPECT_EQ(p.mPositions[k].x, probes.GetVertices()[k].x);
            EXPECT_EQ(p.mHullRays[k].z, probes.GetHullRays()[k].z);
            EXPECT_EQ(LightProbeFuzz::StoredCoefficient(k, 0), probes.GetProbeSH()[k].mRed[0]);
            // Coefficients are numbered through the channels, red 0 to 8, green 9 to 17 and blue
            // 18 to 26, so 26 is the last blue one.
            EXPECT_EQ(LightProbeFuzz::StoredCoefficient(k, 26), probes.GetProbeSH()[k].mBlue[8]);
        }
        EXPECT_TRUE(LightProbeFuzz::ReadLightProbeInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "light_probe");
    // With an empty list the loop below would pass without having replayed anything.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(LightProbeFuzz::ReadLightProbeInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
