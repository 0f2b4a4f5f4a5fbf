// Key material does not outlive its run: after runs of every algorithm in
// both directions, and after the key conversion, with the caller's own
// copies wiped, no writable memory of the process (heap, stacks, also those
// of finished threads, static data) holds the key text, the folded key or
// the start of a key schedule.
//
// What this relies on: the buffers are wiped, and SecureWipe and the run's
// threads clear the vector registers and the dead stack below them
// (WipeKeyResidue). Without that it fails on AVX-512 hosts, where the C
// library's copies leave key bytes in zmm16-zmm31 and the dynamic linker's
// lazy binding (still in force for the C++ runtime and for the C library's
// own calls, whatever our link flags say) saves them to the stack. The same
// scan passes with the C library's AVX-512 paths turned off
// (GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512F,...) and with LD_BIND_NOW=1.
// What it cannot show: a signal delivered while a key sits in registers
// leaves them in the signal frame on the stack; nothing here provokes one.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "ciphers/rc4/rc4.h"
#include "ciphers/rc4/rc4.h"
#include "core/container/block_ciphers.h"
#include "core/files/chunk_pipeline.h"
#include "core/key/fold_key.h"
#include "core/key/secure_wipe.h"
#include "core/key/windows1252.h"
#include "core/run/run.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

// Static, so that the scan can leave out its own buffers by address, and
// makes no copies of what it scans.
std::uint8_t g_page[1 << 20];
char g_maps[1 << 17];

struct Found {
    std::size_t count = 0;
    std::string where;
    std::vector<unsigned long> addresses;
};

// Copies of `needle` in every writable mapping below 1 GiB, except at the
// addresses in `ignore`.
Found Scan(std::span<const std::uint8_t> needle, std::initializer_list<std::span<const std::uint8_t>> ignore)
{
    Found found;
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    std::size_t length = 0;
    for (ssize_t n; (n = ::read(maps, g_maps + length, sizeof g_maps - 1 - length)) > 0;) length += std::size_t(n);
    ::close(maps);
    g_maps[length] = '\0';
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    for (char* line = g_maps; *line;) {
        char* lineEnd = std::strchr(line, '\n');
        if (lineEnd) *lineEnd = '\0';
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &lo, &hi, perms) == 3 && perms[0] == 'r' && perms[1] == 'w' &&
            hi - lo < (1ul << 30)) {
            for (unsigned long at = lo; at < hi;) {
                const std::size_t want = std::min<unsigned long>(sizeof g_page, hi - at);
                const ssize_t n = ::pread(mem, g_page, want, off_t(at));
                if (n < ssize_t(needle.size())) break;
                const auto* end = g_page + n;
                for (auto* hit = g_page; (hit = static_cast<std::uint8_t*>(::memmem(hit, std::size_t(end - hit), needle.data(), needle.size())));
                     ++hit) {
                    const std::size_t i = std::size_t(hit - g_page);
                    const auto* address = reinterpret_cast<const std::uint8_t*>(at + i);
                    bool ignored = false;
                    for (const auto& s : ignore) ignored = ignored || (address >= s.data() && address < s.data() + s.size());
                    if (ignored) continue;
                    ++found.count;
                    found.where += std::string(line) + " at " + std::to_string(at + i) + "\n";
                    found.addresses.push_back(at + i);
                }
                if (at + std::size_t(n) >= hi) break;
                at += std::size_t(n) - needle.size() + 1;
            }
        }
        if (!lineEnd) break;
        line = lineEnd + 1;
    }
    ::close(mem);
    return found;
}

struct Needle {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t size = 0;
    std::span<const std::uint8_t> span() const { return {bytes.data(), size}; }
};
Needle g_text, g_folded, g_schedule;

// The start of the schedule that `Cipher` builds for `key`, made in static
// memory and wiped there again.
template <class Cipher>
void ScheduleNeedle(const typename Cipher::KeyMaterial& key, Direction d)
{
    static Cipher cipher;
    cipher.SetKey(key, d);
    g_schedule.size = std::min(sizeof cipher.key, g_schedule.bytes.size());
    std::memcpy(g_schedule.bytes.data(), &cipher.key, g_schedule.size);
    SecureWipe(&cipher.key, sizeof cipher.key);
}

TEST(KeyResidue, NoKeyMaterialOutlivesItsRun)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in regions too large to scan";
#endif
    test::TempDir dir;
    // Long enough for the reading, writing and decrypting threads.
    test::WriteFile(dir / "plain", test::PatternBytes(detail::kChunk + 3));

    for (Algorithm a : {Algorithm::Blowfish, Algorithm::DES, Algorithm::GOST, Algorithm::IDEA, Algorithm::Loki91,
                        Algorithm::RC4}) {
        for (Direction d : {Direction::Encrypt, Direction::Decrypt}) {
            SCOPED_TRACE(testing::Message() << "algorithm " << int(a) << (d == Direction::Encrypt ? ", encrypt" : ", decrypt"));
            // Built in place, with room enough that no growing leaves a copy.
            // Its end is the needle for the key text: the start of a freed
            // block holds the allocator's pointers.
            std::string typed;
            typed.reserve(64);
            typed += "Qu4rz-Geheimnis-";
            typed += char('0' + int(a));
            typed += "-Schlüssel-für-einen-Lauf";
            auto key = Utf8ToWindows1252(typed);
            SecureWipe(typed);
            ASSERT_TRUE(key);
            // The conversion's own copies, before the run's allocations can
            // cover them up.
            g_text.size = 12;
            std::memcpy(g_text.bytes.data(), key->data() + key->size() - g_text.size, g_text.size);
            const Found converted = Scan(g_text.span(), {g_text.bytes, std::span(g_page), {reinterpret_cast<const std::uint8_t*>(key->data()), key->size()}});
            EXPECT_EQ(converted.count, 0u) << "the conversion left the key text in\n" << converted.where;

            // The other needles: the folded key and the start of the schedule.
            std::array<std::uint8_t, 32> f32;
            std::array<std::uint8_t, 16> f16;
            std::array<std::uint8_t, 8> f8;
            FoldKey(f32, *key);
            FoldKey(f16, *key);
            FoldKey(f8, *key);
            const auto keyBytes = std::span(reinterpret_cast<const std::uint8_t*>(key->data()), key->size());
            switch (a) {
            case Algorithm::Blowfish: ScheduleNeedle<BlowfishCipher<Direction::Encrypt>>(keyBytes, d); break;
            case Algorithm::DES: ScheduleNeedle<DesCipher>(f8, d); break;
            case Algorithm::GOST: ScheduleNeedle<GostCipher>(f32, d); break;
            case Algorithm::IDEA: ScheduleNeedle<IdeaCipher>(f16, d); break;
            case Algorithm::Loki91: ScheduleNeedle<LokiCipher>(f8, d); break;
            case Algorithm::RC4: {
                static Rc4State state;
                Rc4SetKey(state, keyBytes);
                std::memcpy(g_schedule.bytes.data(), state.s.data(), g_schedule.size = 32);
                SecureWipe(&state, sizeof state);
                break;
            }
            }
            g_folded.size = a == Algorithm::GOST ? 32 : a == Algorithm::IDEA ? 16 : 8;
            std::memcpy(g_folded.bytes.data(), a == Algorithm::GOST ? f32.data() : a == Algorithm::IDEA ? f16.data() : f8.data(),
                        g_folded.size);
            SecureWipe(f32.data(), f32.size());
            SecureWipe(f16.data(), f16.size());
            SecureWipe(f8.data(), f8.size());

            SecureWipe(*key);
            // The run as a front end starts it: the key typed, converted by the run.
            {
                std::string typedAgain;
                typedAgain.reserve(64);
                typedAgain += "Qu4rz-Geheimnis-";
                typedAgain += char('0' + int(a));
                typedAgain += "-Schlüssel-für-einen-Lauf";
                RunKey runKey(TypedKey(typedAgain));
                SecureWipe(typedAgain);
                RunRequest r;
                r.algorithm = a;
                r.direction = d;
                r.key = &runKey;
                r.policy.replace = true;
                r.source = FileRef::Path(dir / "plain");
                r.target = FileRef::Path(dir / "out");
                EXPECT_TRUE(ExecuteRun(r).Succeeded());
            }

            const std::initializer_list<std::span<const std::uint8_t>> ours = {
                g_text.bytes, g_folded.bytes, g_schedule.bytes, std::span(g_page)};
            const Found text = Scan(g_text.span(), ours);
            const Found folded = Scan(g_folded.span(), ours);
            const Found schedule = Scan(g_schedule.span(), ours);
            EXPECT_EQ(text.count, 0u) << "the key text is left in\n" << text.where;
            if (a != Algorithm::Blowfish && a != Algorithm::RC4) {
                EXPECT_EQ(folded.count, 0u) << "the folded key is left in\n" << folded.where;
            }
            EXPECT_EQ(schedule.count, 0u) << "the key schedule is left in\n" << schedule.where;
        }
    }
}

// Whether the mapping that holds `address` is left out of core dumps ("dd"
// among its VmFlags in /proc/self/smaps).
bool LeftOutOfDumps(unsigned long address)
{
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
            inside = lo <= address && address < hi;
        } else if (inside && line.starts_with("VmFlags:")) {
            return (line + " ").find(" dd ") != std::string::npos;
        }
    }
    return false;
}

// While a run transforms, its key material lies in secret memory alone: the
// key text, the folded key and the key schedule are found in mappings left
// out of core dumps, and in no other.
TEST(KeyResidue, ARunsKeyMaterialLiesInSecretMemoryAlone)
{
#if defined(ZARVELO_TESTS_UNDER_EMULATOR)
    GTEST_SKIP() << "under an emulator /proc shows the emulator's mappings, and madvise() is not passed on";
#endif
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in regions too large to scan";
#endif
    test::TempDir dir;
    test::WriteFile(dir / "plain", test::PatternBytes(detail::kChunk + 3));
    const std::string keyText = "Pr1sma-Geheimnis-f\xFCr-die-Dauer-eines-Laufs";
    // The needles, computed apart and wiped there.
    std::array<std::uint8_t, 16> f16;
    FoldKey(f16, keyText);
    g_folded.size = f16.size();
    std::memcpy(g_folded.bytes.data(), f16.data(), f16.size());
    ScheduleNeedle<IdeaCipher>(f16, Direction::Encrypt);
    SecureWipe(f16.data(), f16.size());
    g_text.size = 16;
    std::memcpy(g_text.bytes.data(), keyText.data() + keyText.size() - g_text.size, g_text.size);

    // Typed as UTF-8, as a front end hands it to the run.
    RunKey key(TypedKey("Pr1sma-Geheimnis-f\xC3\xBCr-die-Dauer-eines-Laufs"));
    const RunRequest r = test::PathRequest(dir / "plain", dir / "out", Algorithm::IDEA, key);
    const std::initializer_list<std::span<const std::uint8_t>> ours = {
        g_text.bytes, g_folded.bytes, g_schedule.bytes, std::span(g_page),
        {reinterpret_cast<const std::uint8_t*>(keyText.data()), keyText.size()}};
    int looked = 0;
    TransformOptions options;
    options.progress = [&](std::uint64_t, std::uint64_t) {
        if (looked++) return true;
        for (const auto& [needle, what] : {std::pair{&g_text, "the key text"}, std::pair{&g_folded, "the folded key"},
                                           std::pair{&g_schedule, "the key schedule"}}) {
            const Found found = Scan(needle->span(), ours);
            EXPECT_GE(found.count, 1u) << what << " not found";
            for (const unsigned long at : found.addresses)
                EXPECT_TRUE(LeftOutOfDumps(at)) << what << " outside secret memory:\n" << found.where;
        }
        return true;
    };
    EXPECT_TRUE(ExecuteRun(r, options).Succeeded());
    EXPECT_GT(looked, 0) << "the run reported no progress";
}

}  // namespace
}  // namespace zarvelo
