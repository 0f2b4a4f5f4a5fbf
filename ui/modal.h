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
// button, no icon. Each line of the text stays on one line up to two thirds
// of the screen's width, and the box is wide enough for the caption beside a
// window manager's icon and three buttons, which would otherwise cut it.
void ShowMessageBox(QWidget* owner, const QString& text, const QString& caption);

// The frame of the program's windows: a title with the close button only,
// at the window's present size hint, fixed. Some window managers (openbox)
// draw minimise and maximise buttons all the same; maximise then does nothing.
void UseFixedFrame(QDialog& window);

// A fixed frame whose content changed: grown to the new size hint, never
// shrunk, so that a text that changes as it counts does not make the window
// jump back and forth.
void GrowFixedFrame(QDialog& window);

// The file dialog's open form, starting in `folder`; a name that does not
// exist yet may be typed. The full path of the chosen file, or none.
std::optional<QString> ChooseFile(QWidget* owner, const QString& folder);

}  // namespace zarvelo
