// Files beyond 4 GiB in both directions, with no disk space needed: the
// data goes through pipes, and the one regular file is sparse. A size or
// count kept in 32 bits would cut these short or wrap. A minute or so each;
// ctest runs them under the label `long`.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/container/block_ciphers.h"
#include "core/key/fold_key.h"
#include "tests/cli/cli_runner.h"
#include "tests/robust/robust_support.h"

namespace zarvelo::test {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// zarvelo-cli with the given descriptors as standard input and output.
pid_t Start(const std::vector<std::string>& args, int in, int out)
{
    std::vector<std::string> words = {kCliPath};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string key = "ZARVELO_KEY=" + std::string(kKeyEnv.at("ZARVELO_KEY"));
    char* envp[] = {key.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int ExitCode(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Pipe {
    int r = -1, w = -1;
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) r = fds[0], w = fds[1];
    }
};

// Reads `fd` to its end and holds each byte against `expected(offset)`;
// returns the count, and where the first difference was.
struct Received {
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> firstDifference;
};

template <class Expected>
Received Receive(int fd, Expected expected)
{
    Received got;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !got.firstDifference; ++i)
            if (buffer[std::size_t(i)] != expected(got.bytes + std::uint64_t(i))) got.firstDifference = got.bytes + std::uint64_t(i);
        got.bytes += std::uint64_t(n);
    }
    return got;
}

// Writes `size` zero bytes to `fd` and closes it.
std::thread Zeros(int fd, std::uint64_t size)
{
    return std::thread([fd, size] {
        const std::vector<std::uint8_t> zeros(1 << 20);
        for (std::uint64_t left = size; left > 0;) {
            const ssize_t n = ::write(fd, zeros.data(), std::min<std::uint64_t>(left, zeros.size()));
            if (n <= 0) break;
            left -= std::uint64_t(n);
        }
        ::close(fd);
    });
}

// zeros | encrypt SOURCE - | decrypt - - | check: SOURCE is "-" (the zeros
// through a pipe) or a sparse file of zeros.
void RoundTripOfZeros(const char* algorithm, std::uint64_t size, bool sparseFile)
{
    ::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    Pipe feed, middle, out;
    std::thread feeder;
    std::string source = "-";
    int encryptIn = feed.r;
    if (sparseFile) {
        source = dir / "zeros";
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
        ::close(fd);
        ::close(feed.w);
    } else {
        feeder = Zeros(feed.w, size);
    }
    const pid_t encrypt = Start({"encrypt", "-a", algorithm, source, "-"}, encryptIn, middle.w);
    const pid_t decrypt = Start({"decrypt", "-a", algorithm, "-", "-"}, middle.r, out.w);
    ::close(feed.r);
    ::close(middle.r);
    ::close(middle.w);
    ::close(out.w);
    ASSERT_GT(encrypt, 0);
    ASSERT_GT(decrypt, 0);
    const Received got = Receive(out.r, [](std::uint64_t) { return std::uint8_t{0}; });
    ::close(out.r);
    if (feeder.joinable()) feeder.join();
    EXPECT_EQ(ExitCode(encrypt), 0);
    EXPECT_EQ(ExitCode(decrypt), 0);
    EXPECT_EQ(got.bytes, size);
    EXPECT_FALSE(got.firstDifference) << "differs at byte " << *got.firstDifference;
}

TEST(Scale, ZerosBeyond4GiBThroughPipesBothWays) { RoundTripOfZeros("blowfish", 5 * kGiB + 3, false); }

TEST(Scale, SparseFileBeyond4GiBEncryptedAndBack) { RoundTripOfZeros("idea", 5 * kGiB + 5, true); }

// RC4 reads its source by a path of its own; and the fastest cipher keeps
// the emulated 32-bit runs short.
TEST(Scale, SparseFileBeyond4GiBThroughRc4) { RoundTripOfZeros("rc4", 4 * kGiB + 7, true); }

// A sparse file of zeros beyond 4 GiB as a container: every block decrypts
// to D(0) XOR 0, so the plaintext is D(0) over and over, the last r bytes
// of it from the padded block, r from D(0) itself; the bytes after the last
// whole block are ignored.
TEST(Scale, SparseContainerBeyond4GiBDecrypts)
{
    ::signal(SIGPIPE, SIG_IGN);
    const std::uint64_t size = 5 * kGiB + 13;
    TempDir dir;
    const std::string source = dir / "zeros";
    const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    ::close(fd);

    IdeaCipher cipher;
    std::array<std::uint8_t, 16> key;
    FoldKey(key, kKeyText);
    cipher.SetKey(key, Direction::Decrypt);
    Block64 block{{0, 0}};
    cipher.TransformBlock(block);
    std::uint8_t plain[8];
    StoreBlock(plain, block);
    const std::uint64_t r = block.w[1] & 7;

    Pipe out;
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t decrypt = Start({"decrypt", "-a", "idea", source, "-"}, devNull, out.w);
    ::close(devNull);
    ::close(out.w);
    ASSERT_GT(decrypt, 0);
    const Received got = Receive(out.r, [&](std::uint64_t at) { return plain[at % 8]; });
    ::close(out.r);
    EXPECT_EQ(ExitCode(decrypt), 0);
    EXPECT_EQ(got.bytes, 8 * (size / 8 - 3) + r);
    EXPECT_FALSE(got.firstDifference) << "differs at byte " << *got.firstDifference;
}

}  // namespace
}  // namespace zarvelo::test
