#pragma once

#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace zarvelo {

// Every message box and file dialog of the program runs through ExecModal.
// Tests answer them here: when `answer` is set, it is called with the dialog
// in place of its modal loop and returns the dialog's result.
struct ModalSeam {
    static inline std::function<int(QDialog&)> answer;
};

int ExecModal(QDialog& dialog);

// A modal box owned by `owner`: the caption as its title, the text, one OK
// button, no icon. Wide enough for the caption, which the desktop would
// otherwise cut.
void ShowMessageBox(QWidget* owner, const QString& text, const QString& caption);

// The file dialog's open form, starting in `folder`; a name that does not
// exist yet may be typed. The full path of the chosen file, or none.
std::optional<QString> ChooseFile(QWidget* owner, const QString& folder);

}  // namespace zarvelo
