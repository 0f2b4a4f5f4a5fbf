#include "cli/help_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zarvelo::cli {

namespace {

TEST(CliHelpText, WrapsAtBlanksCountingCharactersNotBytes)
{
    struct Case {
        const char* text;
        std::size_t width;
        const char* wrapped;
    };
    const Case cases[] = {
        {"", 10, ""},
        {"eins zwei drei", 14, "eins zwei drei"},
        {"eins zwei drei", 13, "eins zwei\ndrei"},
        // Umlauts are two bytes and one column.
        {"Schlüssel für Größe", 13, "Schlüssel für\nGröße"},
        // A word longer than the width stands alone rather than being cut.
        {"a Überlangeswort b", 5, "a\nÜberlangeswort\nb"},
        // Line ends stay, blanks around them go.
        {"erste Zeile\nzweite  Zeile", 40, "erste Zeile\nzweite Zeile"},
        {"Absatz\n\nnächster\n", 40, "Absatz\n\nnächster\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(WrapText(c.text, c.width), c.wrapped) << c.text << " in " << c.width;

    // Every line, the first too, lies right of the indent.
    EXPECT_EQ(WrapHanging("kein Schlüssel oder Eingaben verschieden", 21, 7),
              "kein Schlüssel\n       oder Eingaben\n       verschieden");
    EXPECT_EQ(TextColumns("Rückgabewerte"), 13u);
}

TEST(CliHelpText, ListsWordsTheGermanWay)
{
    EXPECT_EQ(GermanList({}, "und"), "");
    EXPECT_EQ(GermanList({"idea"}, "und"), "idea");
    EXPECT_EQ(GermanList({"encrypt", "decrypt"}, "oder"), "encrypt oder decrypt");
    EXPECT_EQ(GermanList({"portable", "sse2", "avx2", "avx512"}, "und"), "portable, sse2, avx2 und avx512");

    // The names the command line shows are the ones it takes back.
    for (const Algorithm algorithm : kAllAlgorithms) {
        const std::string name = CommandLineName(algorithm);
        EXPECT_EQ(AlgorithmFromName(name), algorithm) << name;
        EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << name;
    }
}

}  // namespace

}  // namespace zarvelo::cli
