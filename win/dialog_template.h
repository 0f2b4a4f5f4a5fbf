#pragma once

#include <windows.h>

#include <vector>

#include "res/dialogs.h"

namespace zarvelo {

// A dialog template in the form the dialog manager reads from memory
// (DLGTEMPLATEEX and its items), built from our description of it, so that
// the dialog manager lays it out and runs Tab, the arrow keys in the groups
// and the mnemonics itself. Aligned as the dialog manager requires; pass
// Get() to DialogBoxIndirectParamW or CreateDialogIndirectParamW.
class InMemoryTemplate {
public:
    explicit InMemoryTemplate(const DialogTemplate& description);
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    std::vector<WORD> words_;
};

}  // namespace zarvelo
