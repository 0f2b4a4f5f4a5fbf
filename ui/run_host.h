#pragma once

#include <string>

#include "core/files/transform_options.h"

namespace zarvelo {

// The window operations a run needs; the main dialog supplies them.
class RunHost {
public:
    enum class Field { Source, Target, Key };
    virtual ~RunHost() = default;
    // The field's whole text, UTF-8 as the desktop gives it.
    virtual std::string ReadText(Field field) = 0;
    virtual void SetStatus(const std::string& text) = 0;
    // A modal box with one OK button and no icon; returns when it is closed.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;
    // True exactly when the radio button with this identifier is checked.
    virtual bool IsChecked(int buttonId) = 0;
    // Progress of a long run and the user's cancel; none by default.
    virtual ProgressFn Progress() { return {}; }
};

// A run as the dialog's "Ausführen" button starts it: reads the inputs
// through the host, runs them through core and shows the outcome through the
// host. The early refusals come before the wait cursor and before any button
// is read; the algorithm is the first checked button in dispatch order.
void ExecuteRun(RunHost& host);

}  // namespace zarvelo
