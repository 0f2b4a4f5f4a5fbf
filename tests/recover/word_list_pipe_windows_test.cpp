// A word list from a pipe on Windows: a pipe cannot be polled there, so
// the reader looks at what it holds; a stop must still end a read that
// waits on a writer who sends nothing.

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "recover/candidates.h"

namespace zarvelo::recover {
namespace {

TEST(WordList, StopEndsTheWaitOnAQuietPipe)
{
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_BINARY);
    ASSERT_GE(fd, 0);
    DWORD put = 0;
    ASSERT_TRUE(::WriteFile(writeEnd, "eins\nzwei\n", 10, &put, nullptr));
    WordListReader reader(fd, 1 << 16);
    WordListReader::Chunk chunk;
    std::atomic<int> stop{0};
    ASSERT_EQ(reader.Next(chunk, &stop), WordListReader::Status::Chunk);
    EXPECT_EQ(chunk.lines, 2u);
    // Nothing more comes, and the writer stays: the reader waits, and only
    // the stop ends the wait.
    auto next = std::async(std::launch::async, [&] { return reader.Next(chunk, &stop); });
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    stop = 1;
    const bool ended = next.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Either way the read must end before the test does: the writer's end
    // closed is the end of the list.
    ::CloseHandle(writeEnd);
    EXPECT_TRUE(ended) << "the stop did not end the wait on the pipe";
    EXPECT_EQ(next.get(), WordListReader::Status::Stopped);
    ::_close(fd);
}

}  // namespace
}  // namespace zarvelo::recover
