#include "cli/help_text.h"

#include <gtest/gtest.h>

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

}  // namespace

}  // namespace zarvelo::cli
