#pragma once

// Captured mixes against a model's samples: the model run over case files,
// its output files (one sample a line) and the comparison within 2 LSB,
// naming the first sample that is off and its update.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace MixCheck {

inline std::vector<int16_t> ReadSampleLines(const std::string &path) {
  std::vector<int16_t> samples;
  std::ifstream in(path);
  for (int value = 0; in >> value;)
    samples.push_back(int16_t(value));
  return samples;
}

// One run of the model script for every case (its JSON text), written to
// "<temp>/<name>_<i>.json" with its samples read back from "<name>_<i>.txt";
// empty when the model could not run.
inline std::vector<std::vector<int16_t>>
RunModel(const std::string &script, const std::string &name,
         const std::vector<std::string> &cases) {
  std::string command = "python3 '" + script + "'";
  std::vector<std::string> outputs;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string stem =
        ::testing::TempDir() + name + "_" + std::to_string(i);
    outputs.push_back(stem + ".txt");
    std::ofstream(stem + ".json") << cases[i];
    command += " '" + stem + ".json' '" + outputs.back() + "'";
  }
  if (std::system(command.c_str()) != 0)
    return {};
  std::vector<std::vector<int16_t>> mixes;
  for (const std::string &output : outputs)
    mixes.push_back(ReadSampleLines(output));
  return mixes;
}

// Stereo captures of `updateFrames` frames per update; `note` ends the
// message of a mismatch.
inline void ExpectWithinTwoLsb(const std::vector<int16_t> &captured,
                               const std::vector<int16_t> &expected,
                               uint32_t updateFrames,
                               const std::string &note = {}) {
  ASSERT_EQ(captured.size(), expected.size());
  int loudest = 0;
  size_t wrong = 0;
  size_t firstWrong = captured.size();
  for (size_t i = 0; i < captured.size(); ++i) {
    loudest = std::max(loudest, std::abs(int(expected[i])));
    if (std::abs(int(captured[i]) - int(expected[i])) > 2 && wrong++ == 0)
      firstWrong = i;
  }
  EXPECT_GT(loudest, 1000) << "the model heard nothing";
  EXPECT_EQ(wrong, 0u)
      << "first at sample " << firstWrong << " (update "
      << firstWrong / (2 * updateFrames) << "): captured "
      << (firstWrong < captured.size() ? captured[firstWrong] : 0) << ", model "
      << (firstWrong < expected.size() ? expected[firstWrong] : 0) << note;
}

} // namespace MixCheck
