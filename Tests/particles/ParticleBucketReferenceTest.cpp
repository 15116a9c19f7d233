// Ten thousand seeded particles stepped by a bucket and by the plain numpy
// model in bucket_step_model.py agree within 1e-5: the step with two
// attractors, a kill box, a collision plane and a force over two emitters,
// and each chain constraint.

#include "ParticleBucketTestFixture.h"


#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

// Used for the record array, the count passed to AddParticles and the survivor check. In the
// affector case that check wants more than half, 5000, but fewer than all to remain.
constexpr int32_t kParticles = 10000;

void WriteVector(std::ostream& out, const Vector3& v) { out << "[" << v.x << "," << v.y << "," << v.z << "]"; }

// The constraint does more than set the mode: it is added to the random seed and it names the
// exchanged files, so two cases must not share a value. Value 1 also spreads the particles over
// both emitters and turns on the survivor check.
struct ReferenceCase {
    const char* name;
    int32_t constraint;
    int32_t steps;
    bool bAffectors;
};

class ParticleBucketReference : public ParticleBucketFixture {
protected:
    // Draws from the caller's generator in a fixed order, so inserting or reordering a line
    // changes each value drawn after it, including those of the second emitter and the particles.
    void Configure(ParticleEmitterState& state, std::mt19937& random, int32_t constraint) {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        state.mTimeScale = 0.5f + unit(random);
        state.mGlobalLifeUpdate = 0.5f + unit(random);
        state.mGlobalForce = unit(random);
        state.mGlobalDrag = 0.1f * unit(random);
        // Runs from -0.5 to 1.5, so the factor can be negative as well as positive: a draw of 0.1
        // gives -0.3.
        state.mGlobalAttraction = unit(random) * 2.0f - 0.5f;
        state.mGlobalBounce = unit(random);
        state.mGlobalSpeedWeight = 0.5f + unit(random);
        state.mGlobalAcceleration = Vector3(0.0f, -unit(random), 0.0f);
        state.mTeleportOffset = Vector3(0.01f * unit(random), 0.0f, 0.0f);
        state.mConstraintType.mVal = constraint;
        state.mConstraintLength = 4.0f + unit(random);
        state.mEmitterTime = unit(random);
        state.mEmitterVelocity = Vector3(unit(random), 0.0f, 0.0f);
        state.mWorldMatrix.m[12] = unit(random);
        state.mWorldMatrix.m[13] = unit(random);
    }
    // Writes one emitter as a JSON object. The number of digits is a property of the stream, so
    // the caller must set the precision first. A field added to Configure has to be written here
    // too, or the model computes without it.
    static void WriteState(std::ostream& out, const ParticleEmitterState& s) {
        out << "{\"timeScale\":" << s.mTimeScale << ",\"lifeUpdate\":" << s.mGlobalLifeUpdate
            << ",\"force\":" << s.mGlobalForce << ",\"drag\":" << s.mGlobalDrag << ",\"attraction\":"
            << s.mGlobalAttraction << ",\"bounce\":" << s.mGlobalBounce << ",\"speedWeight\":"
            << s.mGlobalSpeedWeight << ",\"constraint\":" << s.mConstraintType.mVal << ",\"length\":"
            << s.mConstraintLength << ",\"time\":" << s.mEmitterTime << ",\"acceleration\":";
        WriteVector(out, s.mGlobalAcceleration);
        out << ",\"teleport\":";
        WriteVector(out, s.mTeleportOffset);
        out << ",\"emitterVelocity\":";
        WriteVector(out, s.mEmitterVelocity);
        out << ",\"world\":[";
        for (int i = 0; i < 16; ++i)
            out << (i ? "," : "") << s.mWorldMatrix.m[i];
        out << "]}";
    }
};

TEST_F(ParticleBucketReference, AgreesWithTheNumpyModel) {
    // The affector case runs three steps, so later steps start from values that earlier ones
    // computed; the chain cases compare a single step.
    const ReferenceCase cases[] = {
        {"affectors over two emitters", 1, 3, true},
        {"0Point chain", 2, 1, false},
        {"1Point chain", 3, 1, true},
        {"2Point chain", 4, 1, false},
    };
    FixedTarget target;
    // The same position goes into the JSON as the target, so both sides aim at one point.
    target.mPosition = Vector3(3.0f, 1.0f, -2.0f);
    ScopedService<ParticleAgentPositionService> installed(target);
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case seeds its own generator, 1235 for constraint 1 up to 1238 for constraint 4, so
        // its particles do not depend on the cases before it.
        std::mt19937 random(1234u + uint32_t(c.constraint));
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        // Each component lies within reach of zero on both sides. The compiler may evaluate the
        // three draws in any order, which does not affect the comparison, as the model is fed from
        // the bucket's own particles.
        const auto spread = [&](float reach) {
            return Vector3((unit(random) * 2 - 1) * reach, (unit(random) * 2 - 1) * reach,
                           (unit(random) * 2 - 1) * reach);
        };
        // Records take raw pointers to these states, and the JSON refers to them by index, 0 for
        // the fixture's state and 1 for the new one. The array keeps both alive until the case
        // ends.
        const Ptr<ParticleEmitterState> states[2] = {mpState, ParticleEmitterState::Create()};
        for (const Ptr<ParticleEmitterState>& state : states)
            Configure(*state, random, c.constraint);

        ParticleBucketKey key;
        GiveSprite(key, 1.0f, 1.0f);
        auto bucket = MakeBucket<0>(key);
        std::vector<ParticleSpawnData> records;
        for (int32_t i = 0; i < kParticles; ++i) {
            ParticleSpawnData record = Record(spread(5.0f), spread(2.0f));
            // Chains come from one emitter.
            record.mpState = states[c.constraint == 1 ? i % 2 : 0].Get();
            record.mSizeX = 0.5f + unit(random);
            record.mSizeY = 0.5f + unit(random);
            record.mBounce = unit(random);
            record.mLifetime = 0.5f + 2.5f * unit(random);
            record.mInitialAge = unit(random);
            record.mRotation = unit(random);
            // From -2 to 2, so particles turn both ways.
            record.mRotationSpeed = unit(random) * 4 - 2;
            records.push_back(record);
        }
        bucket->AddParticles(records.data(), kParticles);

        // Stays empty for cases without affectors; the loops below then write empty JSON arrays
        // and the bucket gets an empty block.
        ParticleTestAffectors affectors;
        if (c.bAffectors) {
            affectors.mForce = Vector3(0.0f, 0.5f, 0.25f);
            affectors.mAttractors = {{Vector3(2, 0, 0), 0.25f, 3.0f, 0.2f}, {Vector3(-3, 1, 0), 0.5f, -2.0f, 0.0f}};
            // A box around the origin killing inside, and a floor bouncing at y = -4.
            const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            // i / 2 picks the axis and i % 2 the sign: i = 3 gives (0, -1, 0). All six planes
            // share offset 1 and counter index 0, the one entry of the counter list.
            for (int i = 0; i < 6; ++i)
                affectors.mKillPlanes.push_back({axes[i / 2] * (i % 2 ? -1.0f : 1.0f), 1.0f, 0});
            affectors.mCounters = {5};
            affectors.mCollisionPlanes = {{Vector3(0, -1, 0), -4.0f, 0.8f, 0.1f}};
        }

        // One pair of files per constraint, so no case reads what another left behind.
        const std::string input = testing::TempDir() + "bucket_step_" + std::to_string(c.constraint) + ".json";
        const std::string output = testing::TempDir() + "bucket_step_" + std::to_string(c.constraint) + ".txt";
        {
            // The enclosing block closes the stream, which flushes it, before the model's process
            // opens the file.
            std::ofstream json(input);
            // Nine significant digits bring any float back to exactly the same value, so rounding
            // in the text adds nothing to the difference measured.
            json.precision(9);
            json << "{\"dt\":" << 0.05f << ",\"steps\":" << c.steps << ",\"force\":";
            WriteVector(json, affectors.mForce);
            json << ",\"attractors\":[";
            for (size_t i = 0; i < affectors.mAttractors.size(); ++i) {
                const ParticleAttractorParams& a = affectors.mAttractors[i];
                json << (i ? "," : "") << "[" << a.mPosition.x << "," << a.mPosition.y << "," << a.mPosition.z
                     << "," << a.mInverseReach << "," << a.mStrength << "," << a.mLifeDrain << "]";
            }
            json << "],\"killPlanes\":[";
            for (size_t i = 0; i < affectors.mKillPlanes.size(); ++i) {
                const ParticleKillPlaneParams& p = affectors.mKillPlanes[i];
                json << (i ? "," : "") << "[" << p.mNormal.x << "," << p.mNormal.y << "," << p.mNormal.z << ","
                     << p.mOffset << "," << p.mCounterIndex << "]";
            }
            json << "],\"counters\":[";
            for (size_t i = 0; i < affectors.mCounters.size(); ++i)
                json << (i ? "," : "") << affectors.mCounters[i];
            json << "],\"collisionPlanes\":[";
            for (size_t i = 0; i < affectors.mCollisionPlanes.size(); ++i) {
                const ParticleCollisionPlaneParams& p = affectors.mCollisionPlanes[i];
                json << (i ? "," : "") << "[" << p.mNormal.x << "," << p.mNormal.y << "," << p.mNormal.z << ","
                     << p.mOffset << "," << p.mBounce << "," << p.mLifeDrain << "]";
            }
            json << "],\"target\":";
            WriteVector(json, target.mPosition);
            json << ",\"states\":[";
            WriteState(json, *states[0]);
            json << ",";
            WriteState(json, *states[1]);
            json << "],\"particles\":[";
            // Written after AddParticles and before the first Simulate: the model starts from what
            // the bucket made of the records, such as the radius, and not from the records
            // themselves.
            const auto& particles = bucket->GetParticles();
            for (int32_t i = 0; i < particles.GetSize(); ++i) {
                const ParticleSpriteEntry& e = particles[i];
                json << (i ? "," : "") << "{\"state\":" << (e.mpState == states[0] ? 0 : 1) << ",\"pos\":";
                WriteVector(json, e.mPosition);
                json << ",\"vel\":";
                WriteVector(json, e.mVelocity);
                json << ",\"radius\":" << e.mRadius << ",\"bounce\":" << e.mBounce << ",\"lifetime\":"
                     << e.mLifetime << ",\"age\":" << e.mAge << ",\"rotation\":" << e.mRotation
                     << ",\"rotationSpeed\":" << e.mRotationSpeed << "}";
            }
            json << "]}";
        }
        // Both macros must expand to string literals, as they are joined with their neighbours at
        // compile time. The single quotes keep a path with spaces as one shell argument.
        const std::string command = "'" DEBIAN_PYTHON "' '" BUCKET_STEP_MODEL "' '" + input + "' '" + output + "'";
        // A failed model run ends the whole test, as there would be nothing to compare.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        for (int32_t step = 0; step < c.steps; ++step)
            bucket->Simulate(0.05f, affectors.Block());

        // The model's output is read in order: the surviving count, six bounds (minimum, then
        // maximum), then eight values per particle.
        std::ifstream model(output);
        int32_t count = 0;
        float bounds[6];
        model >> count;
        for (float& b : bounds)
            model >> b;
        // Must hold before the loop below, which uses the model's count to index the bucket's
        // particles. Pairs are matched by index, so the survivors' order has to agree too.
        ASSERT_EQ(bucket->GetParticleCount(), count);
        if (c.constraint == 1) {
            // Some of each fate.
            EXPECT_LT(count, kParticles);
            EXPECT_GT(count, kParticles / 2);
        }
        // The tolerance is absolute up to magnitude 1 and relative beyond: 1e-5 for an expected
        // 0.1, 4e-5 for an expected 4. A NaN on either side compares false and so counts as a
        // mismatch.
        const auto near = [](float actual, float expected) {
            return std::fabs(actual - expected) <= 1e-5f * std::max(1.0f, std::fabs(expected));
        };
        const Vector3& low = bucket->GetBoundsMin();
        const Vector3& high = bucket->GetBoundsMax();
        const float ours[6] = {low.x, low.y, low.z, high.x, high.y, high.z};
        for (int i = 0; i < 6; ++i)
            EXPECT_PRED2(near, ours[i], bounds[i]) << "bound " << i;
        // Each mismatch is counted, but just the first five are printed, so a broken step does not
        // flood the log with up to 80000 lines.
        int32_t mismatches = 0;
        for (int32_t i = 0; i < count; ++i) {
            float expected[8];
            for (float& value : expected)
                model >> value;
            const ParticleSpriteEntry& e = bucket->GetParticles()[i];
            const float actual[8] = {e.mPosition.x, e.mPosition.y, e.mPosition.z, e.mVelocity.x,
                                     e.mVelocity.y, e.mVelocity.z, e.mAge,        e.mRotation};
            for (int k = 0; k < 8; ++k)
                if (!near(actual[k], expected[k]) && ++mismatches <= 5)
                    ADD_FAILURE() << "particle " << i << " value " << k << ": " << actual[k] << " vs " << expected[k];
        }
        EXPECT_EQ(mismatches, 0);
    }
}

} // namespace
