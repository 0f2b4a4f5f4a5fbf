// Writes the contents that identify must tell, for the page's tests, which
// compare its judgement with zarvelo-cli's on them:
//   identify_corpus DIR
// DIR gets one file per kind and `kinds`, a line per file: its name, a tab,
// and the part of libmagic's description it must show (empty: none).

#include <cstdio>
#include <string>

#include "tests/cli/identify_corpus.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: identify_corpus DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::string kinds;
    for (const zarvelo::test::Kind& kind : zarvelo::test::Kinds()) {
        zarvelo::test::WriteFile(dir + "/" + kind.name, kind.content);
        kinds += std::string(kind.name) + "\t" + (kind.described ? kind.described : "") + "\n";
    }
    zarvelo::test::WriteFile(dir + "/kinds", kinds);
    return 0;
}
