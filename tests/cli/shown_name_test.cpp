// Names reach a terminal and line-by-line readers: a control character in one
// must neither forge a line nor move the cursor, and a plain name stays plain.

#include <gtest/gtest.h>

#include <string>

#include "cli/report.h"

namespace zarvelo::cli {
namespace {

TEST(ShownName, QuotesControlCharactersAsLsDoes)
{
    const struct {
        std::string name, shown;
    } cases[] = {
        {"rechnung.pdf", "rechnung.pdf"},
        {"Grüße 'alt'.txt", "Grüße 'alt'.txt"},  // nothing to quote: as it is
        {"y\nz", "'y'$'\\n''z'"},
        {"\x1b]0;x\a", "$'\\033'']0;x'$'\\a'"},
        {"a\tb'c\r", "'a'$'\\t''b'\\''c'$'\\r'"},
        {"\x7f", "$'\\177'"},
        {"csi\xc2\x9b" "2J", "'csi'$'\\302\\233''2J'"},  // C1 control in UTF-8
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},                 // a printable U+00A0 stays
        {std::string("nul\0x", 5), "'nul'$'\\000''x'"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace zarvelo::cli
