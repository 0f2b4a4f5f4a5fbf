// The dialog's algorithm buttons as the run request takes them: the first
// checked in the original's order wins, asked in that order and no further.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "res/resource.h"
#include "dialog/dialog_request.h"

namespace zarvelo {
namespace {

TEST(CheckedAlgorithm, FirstCheckedInDispatchOrderWins)
{
    struct Case {
        std::set<int> checked;
        std::optional<Algorithm> algorithm;
        std::vector<int> asked;
    };
    const Case cases[] = {
        {{IDC_GOST, IDC_DES, IDC_RC4}, Algorithm::GOST, {IDC_IDEA, IDC_LOKI91, IDC_GOST}},
        {{IDC_RC4, IDC_IDEA}, Algorithm::IDEA, {IDC_IDEA}},
        {{IDC_DES, IDC_BLOWFISH}, Algorithm::Blowfish, {IDC_IDEA, IDC_LOKI91, IDC_GOST, IDC_BLOWFISH}},
        {{IDC_RC4}, Algorithm::RC4, {IDC_IDEA, IDC_LOKI91, IDC_GOST, IDC_BLOWFISH, IDC_DES, IDC_RC4}},
        {{IDC_LOKI91}, Algorithm::Loki91, {IDC_IDEA, IDC_LOKI91}},
        // The direction buttons are not algorithms.
        {{IDC_ENCRYPT}, std::nullopt, {IDC_IDEA, IDC_LOKI91, IDC_GOST, IDC_BLOWFISH, IDC_DES, IDC_RC4}},
    };
    for (const Case& c : cases) {
        std::vector<int> asked;
        const auto algorithm = CheckedAlgorithm([&](int id) {
            asked.push_back(id);
            return c.checked.contains(id);
        });
        EXPECT_EQ(algorithm, c.algorithm);
        EXPECT_EQ(asked, c.asked);
    }
}

}  // namespace
}  // namespace zarvelo
