#pragma once

// Contents of real file types, for the tests of identify and -a auto: the
// native suite's and, written out by identify_corpus, the page's.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/test_support.h"

namespace zarvelo::test {

Bytes RandomBytes(std::size_t n, std::uint32_t seed);

// German text with umlauts and typographic quotes, some 2.8 KB.
std::string GermanText();

// Text from a small vocabulary: it compresses about threefold, to bytes that
// look random past their header, as real compressed files do.
std::string Words(std::size_t bytes, std::uint32_t seed);

// `data` deflated at `level`, in gzip's wrapper or zlib's, as gzip -n and
// zlib's compress write them.
Bytes Deflated(std::string_view data, int level, bool gzip);

struct Kind {
    const char* name;
    Bytes content;
    const char* described;  // a part of libmagic's description; none: not recognisable
};

// One file of each kind that identify must tell, and random bytes, which it must not.
std::vector<Kind> Kinds();

}  // namespace zarvelo::test
