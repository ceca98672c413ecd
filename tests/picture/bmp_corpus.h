#pragma once
// Where the shared BMP corpus lies (TALVINOR_BMP_CORPUS at configure time:
// good/ and bad/ pictures, reference/ pixels, good.tsv and bad.tsv), and why
// a test that reads it cannot run.
#include <filesystem>
#include <string>

namespace picture_test {

// The corpus folder, with a trailing slash.
inline const std::string kBmpCorpus = TEST_BMP_CORPUS "/";

// "" when the corpus is there; otherwise the reason to give for skipping.
inline std::string BmpCorpusMissing() {
  if (std::filesystem::exists(kBmpCorpus + "good.tsv")) return "";
  return "no BMP corpus at " + kBmpCorpus + " (set TALVINOR_BMP_CORPUS when configuring)";
}

}  // namespace picture_test
