// Key material in memory that the kernel keeps out of core dumps and swap:
// what the kernel reports of the process (prctl, /proc/self/smaps) while a
// key is held and after.

#include <sys/prctl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/container/block_ciphers.h"
#include "core/container/keyed_algorithm.h"
#include "core/run/run.h"
#include "core/key/secret_memory.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

int Dumpable() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0); }

// The VmFlags of the mapping that holds `address`, as /proc/self/smaps lists
// them ("rd wr mr mw me ac dd lo"); empty when no mapping holds it.
std::string VmFlags(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<unsigned long>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
            inside = lo <= at && at < hi;
        } else if (inside && line.starts_with("VmFlags:")) {
            return " " + line.substr(8) + " ";
        }
    }
    return {};
}

// Whether the locked memory limit lets a page of ours be locked; root may
// lock any amount. AddressSanitizer makes mlock() a no-op.
bool MayLock()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#endif
    rlimit limit{};
    return ::geteuid() == 0 || (::getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur >= (1u << 20));
}

// Every form key material takes: its bytes lie in memory left out of core
// dumps ("dd") and locked against swap ("lo"), and while any of it exists
// the process is not dumpable; once the last is gone, it is again.
TEST(SecretMemory, KeyMaterialIsLockedLeftOutOfDumpsAndHoldsTheProcessNonDumpable)
{
#if defined(ZARVELO_TESTS_UNDER_EMULATOR)
    GTEST_SKIP() << "under an emulator /proc shows the emulator's mappings, and madvise() is not passed on";
#endif
    ASSERT_EQ(Dumpable(), 1) << "the test starts dumpable";
    struct Case {
        const char* name;
        std::function<void(std::function<void(const void*)>)> hold;  // calls back with the bytes' address
    };
    const Case cases[] = {
        {"a cipher with its key schedule, as a run holds it",
         [](auto look) { SecretBox<BlowfishCipher<Direction::Encrypt>> c; look(&c->key); }},
        {"RC4's state, as a run holds it", [](auto look) { SecretBox<WipedKey<Rc4State>> k; look(k->key.s.data()); }},
        {"a folded key", [](auto look) { FoldedKey<16> k("Schlüssel"); look(k.bytes.data()); }},
        {"a key text", [](auto look) { SecretString s("Schlüssel"); look(s.data()); }},
        {"a run's key text",
         [](auto look) {
             RunKey key(TypedKey("Schlüssel"));
             ASSERT_FALSE(key.Take());
             look(key.text().data());
         }},
        {"a long key text", [](auto look) { SecretString s(std::string(100000, 'k')); look(s.data() + 99999); }},
        {"a vector of keys, as a key search holds them",
         [](auto look) {
             SecretVector<std::uint8_t> keys(100000, 'k');
             look(keys.data() + 99999);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.hold([](const void* bytes) {
            const std::string flags = VmFlags(bytes);
            ASSERT_FALSE(flags.empty()) << "no mapping holds the bytes";
            EXPECT_NE(flags.find(" dd "), std::string::npos) << "left in core dumps:" << flags;
            if (MayLock()) {
                EXPECT_NE(flags.find(" lo "), std::string::npos) << "not locked:" << flags;
            }
            EXPECT_EQ(Dumpable(), 0);
        });
        EXPECT_EQ(Dumpable(), 1) << "still not dumpable once the key is gone";
    }
}

TEST(SecretMemory, GuardsNestAndTheLastSetsDumpabilityBack)
{
    ASSERT_EQ(Dumpable(), 1);
    {
        const KeyHeldGuard outer;
        EXPECT_EQ(Dumpable(), 0);
        {
            const KeyHeldGuard inner;
            const SecretString key("Schlüssel");
            EXPECT_EQ(Dumpable(), 0);
        }
        EXPECT_EQ(Dumpable(), 0) << "the inner guard let the outer one's key into dumps";
    }
    EXPECT_EQ(Dumpable(), 1);

    // A process that was not dumpable to begin with stays so.
    ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0), 0);
    { const KeyHeldGuard guard; }
    EXPECT_EQ(Dumpable(), 0);
    ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
}

// A run through the core, as the dialog makes one: not dumpable while the
// transform has the key, dumpable again when the run's key is gone.
TEST(SecretMemory, ARunHoldsTheProcessOutOfCoreDumpsOnlyWhileItLasts)
{
    test::TempDir dir;
    test::WriteFile(dir / "klar", test::PatternBytes(5000));
    std::vector<int> seen;
    {
        RunKey key(TypedKey("Schlüssel"));
        const RunRequest r = test::PathRequest(dir / "klar", dir / "geheim", Algorithm::IDEA, key);
        TransformOptions options;
        options.progress = [&](std::uint64_t, std::uint64_t) {
            seen.push_back(Dumpable());
            return true;
        };
        EXPECT_TRUE(ExecuteRun(r, options).Succeeded());
    }
    ASSERT_FALSE(seen.empty());
    for (int d : seen) EXPECT_EQ(d, 0) << "dumpable during the transform";
    EXPECT_EQ(Dumpable(), 1);
}

// A key text grows by moving to a larger region; the old one is wiped and
// kept, so the next key of its size gets zeros, and the text moved whole.
TEST(SecretMemory, KeyTextGrowsWithoutLeavingItsBytesBehind)
{
    SecretString s;
    std::string expected;
    const char* first = nullptr;
    for (int i = 0; i < 3000; ++i) {
        const std::string piece = "Schl\xFCssel-" + std::to_string(i) + ";";
        s.append(piece);
        expected += piece;
        if (!first) first = s.data();
    }
    EXPECT_EQ(s.view(), expected);
    EXPECT_NE(s.data(), first) << "the text never moved";
    // The first region was released when the text moved, wiped, and is the
    // next one of its size.
    const SecretString next("x");
    ASSERT_EQ(next.data(), first) << "not the region kept for reuse";
    EXPECT_EQ(std::string(next.data() + 1, 4095), std::string(4095, '\0')) << "a released region kept its bytes";

    s.resize(5);
    EXPECT_EQ(s.view(), "Schl\xFC");
    s.resize(8);
    EXPECT_EQ(s.view(), std::string_view("Schl\xFC\0\0\0", 8)) << "the bytes cut off came back";
    s.append(s.view());  // from itself, across a move or not
    EXPECT_EQ(s.view(), std::string_view("Schl\xFC\0\0\0Schl\xFC\0\0\0", 16));
    SecretString moved = std::move(s);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(moved.size(), 16u);
    s = moved;
    EXPECT_TRUE(s == moved.view());
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(s.size(), 16u);
}

}  // namespace
}  // namespace zarvelo
