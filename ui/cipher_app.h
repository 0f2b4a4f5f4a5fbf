#pragma once

#include "ui/mfc_layer.h"

namespace zarvelo {

// The application object: runs the main dialog modally as the main window
// and ends the program when it closes.
class CCipherApp : public CWinApp {
public:
    // Always false: the program has no message loop beyond the dialog's.
    bool InitInstance() override;
};

}  // namespace zarvelo
