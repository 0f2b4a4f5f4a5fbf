#pragma once

// Containers for the key search's tests, written by the run as it writes any:
// their free values from the old program's generator (its run-time
// library's rand, seeded with a time) or from ours.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/container/random_source.h"
#include "core/run/run.h"
#include "tests/test_support.h"

namespace zarvelo::test {

enum class Writer { OldProgram, Ours };

// The old program's seed: 1999-03-14, noon.
inline constexpr std::uint32_t kOldTime = 921412800;

// The container (or RC4 output) that encrypting `plain` under the key text
// (Windows-1252) gives.
inline Bytes Encrypted(Writer writer, Algorithm a, const std::string& keyText, const Bytes& plain)
{
    TempDir dir;
    WriteFile(dir / "plain", plain);
    MsvcRand old(kOldTime);
    SystemRandom ours;
    TransformOptions o;
    o.random = writer == Writer::OldProgram ? static_cast<RandomSource*>(&old) : &ours;
    const TransformOutcome done =
        RunAlgorithm(a, Direction::Encrypt, keyText, FileRef::Path(dir / "plain"), FileRef::Path(dir / "box"), o);
    EXPECT_TRUE(done.Done()) << "encrypting with " << AlgorithmName(a);
    return ReadFile(dir / "box");
}

}  // namespace zarvelo::test
