#pragma once

#include <functional>
#include <optional>

#include "core/container/algorithm.h"
#include "core/files/target_policy.h"

namespace zarvelo {

// The algorithm of the first checked of the dialog's algorithm buttons, in
// the order the original asked them: IDEA, Loki91, GOST, Blowfish, DES, RC4.
// None when none is checked.
std::optional<Algorithm> CheckedAlgorithm(const std::function<bool(int buttonId)>& isChecked);

// The dialog writes its target as the original did: an existing one is
// replaced, any device written, and one that can be written no other way
// written in place.
constexpr TargetPolicy kDialogPolicy{.replace = true, .terminal = true, .inPlace = true};

}  // namespace zarvelo
