// The reasons of failures in German: ours must read as the C library's own,
// so that a message does not change with what the machine has installed.

#include <locale.h>
#include <string.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/run/reasons.h"

namespace zarvelo {
namespace {

TEST(Reasons, OwnTextsAreTheCLibrarysGermanOnes)
{
    const locale_t german = ::newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t{});
    if (!german) GTEST_SKIP() << "no German locale here (scripts/deps.sh test makes one)";
    int compared = 0;
    for (int error = 1; error < 134; ++error) {
        const char* own = OwnReasonText(error);
        if (!own) continue;
        EXPECT_EQ(std::string(own), ::strerror_l(error, german)) << "errno " << error;
        ++compared;
    }
    ::freelocale(german);
    EXPECT_GE(compared, 12);
}

TEST(Reasons, EveryNumberGetsAGermanText)
{
    EXPECT_EQ(ReasonText(ENOENT), "Datei oder Verzeichnis nicht gefunden");
    EXPECT_EQ(ReasonText(ENOSPC), "Auf dem Gerät ist kein Speicherplatz mehr verfügbar");
    // Beyond every table: the number, in a German text.
    const std::string unknown = ReasonText(100000);
    EXPECT_NE(unknown.find("100000"), std::string::npos) << unknown;
    EXPECT_EQ(unknown.find("Unknown"), std::string::npos) << unknown;
}

}  // namespace
}  // namespace zarvelo
