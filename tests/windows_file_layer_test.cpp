// The Windows file layer on the system's files (under wine in CI): what a
// naive port gets wrong, each a loss of data or a wrong result, and the
// file-safety cases of a replace on Windows.

#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/files/file_ref.h"
#include "core/files/same_file.h"
#include "core/files/windows_file_layer.h"
#include "core/run/messages.h"
#include "core/run/reasons.h"
#include "core/run/run.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::Bytes;

const Bytes kOld = {'o', 'l', 'd', '\r', '\n'};

std::wstring Wide(const std::string& path)
{
    std::wstring wide;
    EXPECT_TRUE(WidenUtf8(path, wide)) << path;
    return wide;
}

// Another program's hold on a file, as an antivirus scanner or an editor
// takes it: open with only the sharing `share` allows.
class Held {
public:
    Held(const std::string& path, DWORD share)
        : h_(::CreateFileW(Wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~Held()
    {
        if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// Bytes that text mode would change: every LF and CR pairing, Ctrl+Z (the
// run-time's end of a text file), and all other values between.
Bytes TextModeBait()
{
    Bytes b;
    for (int round = 0; round < 300; ++round) {
        for (const char* s : {"\n", "\r", "\r\n", "\n\r", "\x1a", "\n\n\r"}) b.insert(b.end(), s, s + std::char_traits<char>::length(s));
        b.push_back(std::uint8_t(round));
    }
    return b;
}

RunRequest Request(const test::TempDir& dir, RunKey& key, Algorithm algorithm, Direction direction,
                   const std::string& source, const std::string& target)
{
    RunRequest r = test::PathRequest(dir / source, dir / target, algorithm, key);
    r.direction = direction;
    return r;
}

// W1: every byte of a file full of LF and CR comes back as it was, through
// the layer's own calls and through whole runs of a block cipher and RC4
// (a CR added per LF would lengthen the container and garble the plaintext).
TEST(WindowsFileLayer, FilesAreBytesNotText)
{
    test::TempDir dir;
    WindowsFileLayer files;
    const Bytes bait = TextModeBait();
    const int fd = files.CreateExclusive(dir / "raw", 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(files.Write(fd, bait.data(), bait.size()), ssize_t(bait.size()));
    ASSERT_EQ(files.Close(fd), 0);
    EXPECT_EQ(test::ReadFile(dir / "raw"), bait);
    const int in = files.OpenForReading(dir / "raw");
    ASSERT_GE(in, 0);
    Bytes back(bait.size() + 16);
    std::size_t got = 0;
    for (ssize_t n; (n = files.Read(in, back.data() + got, back.size() - got)) > 0;) got += std::size_t(n);
    files.Close(in);
    back.resize(got);
    EXPECT_EQ(back, bait);

    test::WriteFile(dir / "plain", bait);
    for (Algorithm a : {Algorithm::IDEA, Algorithm::RC4}) {
        RunKey key(TypedKey("Schl\xC3\xBCssel"));
        ASSERT_TRUE(ExecuteRun(Request(dir, key, a, Direction::Encrypt, "plain", "box")).Succeeded());
        // The container: a start block, the data padded to whole blocks, a length block.
        const std::size_t expected = a == Algorithm::RC4 ? bait.size() : 8 + (bait.size() + 7) / 8 * 8 + 8;
        EXPECT_EQ(test::ReadFile(dir / "box").size(), expected) << int(a);
        ASSERT_TRUE(ExecuteRun(Request(dir, key, a, Direction::Decrypt, "box", "back")).Succeeded());
        EXPECT_EQ(test::ReadFile(dir / "back"), bait) << int(a);
        std::remove((dir / "box").c_str());
        std::remove((dir / "back").c_str());
    }
}

// W2: the temporary is put in place while it is still open, which Windows
// allows only to a file opened with delete sharing.
TEST(WindowsFileLayer, OpenTemporaryIsRenamedIntoPlace)
{
    test::TempDir dir;
    WindowsFileLayer files(std::chrono::milliseconds(0));
    test::WriteFile(dir / "target", kOld);
    for (bool replace : {false, true}) {
        const std::string temp = dir / "temp";
        const int fd = files.CreateExclusive(temp, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(files.Write(fd, "new", 3), 3);
        ASSERT_EQ(files.Sync(fd), 0);
        const std::string to = replace ? dir / "target" : dir / "fresh";
        EXPECT_EQ(replace ? files.Rename(temp, to) : files.RenameNoReplace(temp, to), 0) << errno;
        EXPECT_EQ(files.Close(fd), 0);
        EXPECT_EQ(test::Text(test::ReadFile(to)), "new");
        EXPECT_FALSE(test::Exists(temp));
    }
    // And a whole run that replaces a target.
    RunKey key(TypedKey("k"));
    test::WriteFile(dir / "plain", test::PatternBytes(100000));
    RunRequest r = Request(dir, key, Algorithm::GOST, Direction::Encrypt, "plain", "target");
    r.policy.replace = true;
    EXPECT_TRUE(ExecuteRun(r).Succeeded());
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"fresh", "plain", "target"}));
}

// W3: a target that another program holds open is a sharing violation, not
// a folder that denies us: reported once the brief retries are over, never
// written in place (a failure midway would lose it), whatever the holder
// shares. A folder that denies creating files is still the case for the
// fallbacks: that is EACCES, and a sharing violation is EBUSY.
TEST(WindowsFileLayer, HeldTargetIsNeverWrittenInPlace)
{
    test::TempDir dir;
    WindowsFileLayer files(std::chrono::milliseconds(20));
    test::WriteFile(dir / "plain", test::PatternBytes(5000));
    struct Case {
        const char* name;
        DWORD share;
    };
    for (const Case& c : {Case{"no sharing", 0}, Case{"read and write shared", FILE_SHARE_READ | FILE_SHARE_WRITE},
                          Case{"read shared", FILE_SHARE_READ}}) {
        test::WriteFile(dir / "target", kOld);
        RunKey key(TypedKey("k"));
        RunRequest r = Request(dir, key, Algorithm::DES, Direction::Encrypt, "plain", "target");
        r.policy.replace = true;
        r.policy.inPlace = true;
        TransformOptions o;
        o.files = &files;
        RunOutcome out;
        {
            Held held(dir / "target", c.share);
            ASSERT_TRUE(held.ok()) << c.name;
            out = ExecuteRun(r, o);
        }
        EXPECT_FALSE(out.Succeeded()) << c.name;
        EXPECT_EQ(out.error, EBUSY) << c.name;
        EXPECT_EQ(test::ReadFile(dir / "target"), kOld) << c.name;
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"plain", "target"})) << c.name;
    }
    EXPECT_EQ(ReasonText(EBUSY), "Die Datei wird von einem anderen Programm verwendet");
    EXPECT_EQ(ErrnoOfWindowsError(ERROR_SHARING_VIOLATION), EBUSY);
    EXPECT_EQ(ErrnoOfWindowsError(ERROR_ACCESS_DENIED), EACCES);
    // A source held so is not read either, and says why.
    {
        Held held(dir / "plain", 0);
        ASSERT_TRUE(held.ok());
        RunKey key(TypedKey("k"));
        TransformOptions o;
        o.files = &files;
        const RunOutcome out = ExecuteRun(Request(dir, key, Algorithm::DES, Direction::Encrypt, "plain", "new"), o);
        EXPECT_EQ(out.result, TransformResult::SourceNotOpened);
        EXPECT_EQ(out.message, messages::kSourceNotOpened);
        EXPECT_EQ(out.error, EBUSY);
        EXPECT_FALSE(test::Exists(dir / "new"));
    }
    // Once the holder lets go, the same run replaces the target.
    RunKey key(TypedKey("k"));
    RunRequest r = Request(dir, key, Algorithm::DES, Direction::Encrypt, "plain", "target");
    r.policy.replace = true;
    EXPECT_TRUE(ExecuteRun(r).Succeeded());
    EXPECT_NE(test::ReadFile(dir / "target"), kOld);
}

// W4: a file's identity is its volume and index; the C run-time's st_ino is
// 0 for every file, which would make any two files one (every replace refused
// as "the same file"), or none the same.
TEST(WindowsFileLayer, IdentityIsTheVolumeAndTheFileIndex)
{
    test::TempDir dir;
    WindowsFileLayer files;
    test::WriteFile(dir / "a", "a");
    test::WriteFile(dir / "b", "b");
    ASSERT_EQ(files.Link(dir / "a", dir / "a-too"), 0) << errno;
    EXPECT_FALSE(SameFile(files, FileRef::Path(dir / "a"), FileRef::Path(dir / "b")));
    EXPECT_TRUE(SameFile(files, FileRef::Path(dir / "a"), FileRef::Path(dir / "a-too")));
    const int fd = files.OpenForReading(dir / "a");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(SameFile(files, FileRef::Descriptor(fd, "a"), FileRef::Path(dir / "a-too")));
    EXPECT_FALSE(SameFile(files, FileRef::Descriptor(fd, "a"), FileRef::Path(dir / "b")));
    files.Close(fd);

    // The run: another file is replaced, the same file by another name refused.
    RunKey key(TypedKey("k"));
    RunRequest r = Request(dir, key, Algorithm::IDEA, Direction::Encrypt, "a", "b");
    r.policy.replace = true;
    EXPECT_TRUE(ExecuteRun(r).Succeeded());
    r.target = FileRef::Path(dir / "a-too");
    const RunOutcome same = ExecuteRun(r);
    EXPECT_EQ(same.refusal, Refusal::SameFile);
    EXPECT_EQ(same.message, messages::kSameFile);
    EXPECT_EQ(test::Text(test::ReadFile(dir / "a")), "a");
}

// Wide paths: a name outside Windows-1252 reaches the system as UTF-16.
TEST(WindowsFileLayer, NamesAreUtf8Inside)
{
    test::TempDir dir;
    const std::string name = dir / "\xC5\x81\xC3\xB3" "d\xC5\xBA.txt";  // Łódź.txt
    RunKey key(TypedKey("k"));
    test::WriteFile(dir / "plain", "Inhalt");
    RunRequest r = test::PathRequest(dir / "plain", name, Algorithm::RC4, key);
    ASSERT_TRUE(ExecuteRun(r).Succeeded());
    // The name as the system holds it, in UTF-16 units.
    const std::wstring wide = Wide(dir.path()) + L"/\u0141\u00F3d\u017A.txt";
    EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    std::string back;
    ASSERT_TRUE(NarrowToUtf8(wide, back));
    EXPECT_EQ(back, name);
    // Bytes that are no UTF-8 are refused, not guessed at in the ANSI code page.
    WindowsFileLayer files;
    EXPECT_LT(files.OpenForReading(dir / "\xC5"), 0);
    EXPECT_EQ(errno, EINVAL);
}

// A layer that plays another program: once the run has written its first
// bytes, a file takes the target's name.
class TargetAppears final : public FileLayerFilter {
public:
    TargetAppears(FileLayer& inner, std::string target) : FileLayerFilter(inner), target_(std::move(target)) {}
    ssize_t Write(int fd, const void* buffer, std::size_t size) override
    {
        if (!appeared_) {
            appeared_ = true;
            test::WriteFile(target_, "theirs");
        }
        return FileLayerFilter::Write(fd, buffer, size);
    }

private:
    std::string target_;
    bool appeared_ = false;
};

// A replace that fails or is stopped midway keeps the old target; a target
// that appears during a run without permission to replace is not replaced.
TEST(WindowsFileLayer, ReplaceIsAllOrNothing)
{
    test::TempDir dir;
    WindowsFileLayer files(std::chrono::milliseconds(20));
    test::WriteFile(dir / "plain", test::PatternBytes(3 << 20));
    {
        test::WriteFile(dir / "target", kOld);
        RunKey key(TypedKey("k"));
        RunRequest r = Request(dir, key, Algorithm::Blowfish, Direction::Encrypt, "plain", "target");
        r.policy.replace = true;
        TransformOptions o;
        o.files = &files;
        o.progress = [](std::uint64_t done, std::uint64_t) { return done == 0; };
        const RunOutcome out = ExecuteRun(r, o);
        EXPECT_EQ(out.result, TransformResult::Cancelled);
        EXPECT_EQ(test::ReadFile(dir / "target"), kOld);
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"plain", "target"}));
    }
    {
        std::remove((dir / "target").c_str());
        RunKey key(TypedKey("k"));
        RunRequest r = Request(dir, key, Algorithm::RC4, Direction::Encrypt, "plain", "target");
        TargetAppears appears(files, dir / "target");
        TransformOptions o;
        o.files = &appears;
        const RunOutcome out = ExecuteRun(r, o);
        EXPECT_EQ(out.result, TransformResult::TargetExists);
        EXPECT_EQ(out.message, messages::kTargetExists);
        EXPECT_EQ(test::Text(test::ReadFile(dir / "target")), "theirs");
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"plain", "target"}));
    }
}

// A stop ends a run whose reading thread waits on a pipe that has stalled:
// the thread's read is cancelled (CancelSynchronousIo), where Linux sends it
// a signal. Without, the run would wait for the pipe's writer for ever.
TEST(WindowsFileLayer, StopEndsAReadThatWaitsOnAPipe)
{
    test::TempDir dir;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    const int source = ::_open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_BINARY);
    ASSERT_GE(source, 0);
    // A whole first chunk and a little more, then nothing: the reading
    // thread is left waiting in the next chunk.
    std::atomic<bool> written{false};
    std::thread writer([&] {
        const Bytes data = test::PatternBytes((4 << 20) + 1000);
        for (std::size_t at = 0; at < data.size();) {
            DWORD put = 0;
            if (!::WriteFile(writeEnd, data.data() + at, DWORD(std::min<std::size_t>(data.size() - at, 65536)), &put,
                             nullptr))
                break;
            at += put;
        }
        written = true;
    });
    std::atomic<int> stop{0};
    RunKey key(TypedKey("k"));
    RunRequest r;
    r.key = &key;
    r.algorithm = Algorithm::RC4;
    r.source = FileRef::Descriptor(source, "-");
    r.target = FileRef::Path(dir / "out");
    TransformOptions o;
    o.stop = &stop;
    o.wakeSignal = 1;
    std::atomic<bool> firstDone{false};
    o.progress = [&](std::uint64_t done, std::uint64_t) {
        if (done > 0) firstDone = true;
        return true;
    };
    auto run = std::async(std::launch::async, [&] { return ExecuteRun(r, o); });
    // The stop comes once the reading thread has taken the last bytes there
    // are and so waits in its read for more.
    auto drained = [&] {
        DWORD waiting = 1;
        return ::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) && waiting == 0;
    };
    while (!(firstDone && written && drained()) && run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    }
    stop = 1;
    const bool ended = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Either way the run must end before the test does: the writer's end
    // closed is the end of the source.
    ::CloseHandle(writeEnd);
    writer.join();
    const RunOutcome out = run.get();
    ::_close(source);
    EXPECT_TRUE(ended) << "the stop did not end the wait on the pipe";
    EXPECT_EQ(out.result, TransformResult::Cancelled);
    EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace zarvelo
