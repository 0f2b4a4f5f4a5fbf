// The declaration's marked texts as the man page and the help show them.

#include <gtest/gtest.h>

#include "cli/commands.h"
#include "cli/docs/man_page.h"

namespace zarvelo::cli {
namespace {

TEST(CliManPageText, MarksBecomeFontsAndNothingBecomesARequest)
{
    struct Case {
        const char* marked;
        const char* roff;
        const char* plain;
    };
    const Case cases[] = {
        {"`-t` *ORDNER*", "\\fB\\-t\\fR \\fIORDNER\\fR", "-t ORDNER"},
        // A word's hyphen stays one; an option's is typed as it stands, so
        // that a copied command works.
        {"Groß- und Kleinschreibung, UTF-8", "Groß- und Kleinschreibung, UTF-8", "Groß- und Kleinschreibung, UTF-8"},
        {"mit -t jedes (-q)", "mit \\-t jedes (\\-q)", "mit -t jedes (-q)"},
        {"`ulimit -f`", "\\fBulimit \\-f\\fR", "ulimit -f"},
        // A star in a literal is a star.
        {"`alt/*.bin`", "\\fBalt/*.bin\\fR", "alt/*.bin"},
        // A line that starts with a dot or an apostrophe is text, not a request.
        {".zarvelo\n'x' und \\n", "\\&.zarvelo\n\\&'x' und \\en", ".zarvelo\n'x' und \\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoffText(c.marked), c.roff) << c.marked;
        EXPECT_EQ(PlainText(c.marked), c.plain) << c.marked;
        EXPECT_TRUE(MarksBalanced(c.marked)) << c.marked;
    }
    for (const char* open : {"`offen", "*OFFEN", "`a` *b"}) EXPECT_FALSE(MarksBalanced(open)) << open;
}

}  // namespace
}  // namespace zarvelo::cli
