// Writing build outputs whole or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace talvinor::sample {

// Writes `bytes` to a temporary file beside `path` and renames it to `path`,
// so an interrupted build never leaves a half-written file under the final
// name. Throws std::runtime_error when writing or renaming fails.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The whole content of a file. Throws std::runtime_error when it cannot be read.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path);

}  // namespace talvinor::sample
