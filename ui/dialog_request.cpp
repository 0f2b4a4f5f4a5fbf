/*
 * Finds the algorithm whose button is checked, asking through a callback instead of touching
 * widgets.
 */
#include "ui/dialog_request.h"

#include <utility>

#include "res/resource.h"

namespace zarvelo {

std::optional<Algorithm> CheckedAlgorithm(const std::function<bool(int buttonId)>& isChecked)
{
    // Earlier entries win: were IDC_GOST and IDC_DES both checked, the result would be GOST.
    static constexpr std::pair<int, Algorithm> kDispatchOrder[] = {
        {IDC_IDEA, Algorithm::IDEA},         {IDC_LOKI91, Algorithm::Loki91}, {IDC_GOST, Algorithm::GOST},
        {IDC_BLOWFISH, Algorithm::Blowfish}, {IDC_DES, Algorithm::DES},       {IDC_RC4, Algorithm::RC4},
    };
    for (const auto& [button, algorithm] : kDispatchOrder)
        if (isChecked(button)) return algorithm;
    // With none checked the result is empty, not a default cipher.
    return std::nullopt;
}

}  // namespace zarvelo
