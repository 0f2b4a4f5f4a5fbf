// The Windows file layer on the system's files (under wine in CI).

#include <gtest/gtest.h>

#include "core/files/windows_file_layer.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

TEST(WindowsFileLayer, BytesPassUnchanged)
{
    test::TempDir dir;
    WindowsFileLayer files;
    const std::string path = dir.path() + "/bytes";
    const int fd = files.CreateExclusive(path, 0600);
    ASSERT_GE(fd, 0);
    const std::string data = "a\nb\r\nc\r\r\n\x1a" "d";
    ASSERT_EQ(files.Write(fd, data.data(), data.size()), ssize_t(data.size()));
    files.Close(fd);
    EXPECT_EQ(test::ReadFile(path), test::Bytes(data.begin(), data.end()));
}

}  // namespace
}  // namespace zarvelo
