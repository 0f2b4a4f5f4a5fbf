#include "ui/modal.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvelo {

int ExecModal(QDialog& dialog) { return ModalSeam::answer ? ModalSeam::answer(dialog) : dialog.exec(); }

void UseFixedFrame(QDialog& window)
{
    window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
    window.setFixedSize(window.sizeHint());
}

void ShowMessageBox(QWidget* owner, const QString& text, const QString& caption)
{
    QDialog box(owner);
    box.setWindowTitle(caption);
    auto* label = new QLabel(text, &box);
    label->setObjectName(QStringLiteral("text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(&box);
    buttons->setCenterButtons(true);
    // A button of our own: the standard one carries the style's icon.
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(label);
    layout->addWidget(buttons);

    // Qt would wrap a short text into a narrow column; the system's messages
    // are one line each. Longer lines (paths) wrap at two thirds of the screen.
    const int longest = std::max(200, box.screen()->availableGeometry().width() * 2 / 3);
    const int textWidth = label->fontMetrics().boundingRect(QRect(0, 0, longest, 1 << 20), Qt::TextWordWrap, text).width();
    // The caption in the title's bold face, and room for the window manager's
    // icon and three buttons and its paddings around them and the caption:
    // six title bars (openbox's default frame cuts a caption of 170 pixels
    // in a window narrower than 290; Qt's title bar is 24 pixels then).
    QFont bold = box.font();
    bold.setBold(true);
    const int titleBar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    const QMargins margins = layout->contentsMargins();
    const int captionWidth =
        QFontMetrics(bold).horizontalAdvance(caption) + 6 * titleBar - margins.left() - margins.right();
    label->setFixedWidth(std::max(textWidth, captionWidth));
    label->setFixedHeight(label->heightForWidth(label->width()));
    UseFixedFrame(box);

    // The box shows the arrow even while its owner waits; the wait cursor
    // comes back when it closes.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting) QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    ExecModal(box);
    if (waiting) QApplication::restoreOverrideCursor();
}

std::optional<QString> ChooseFile(QWidget* owner, const QString& folder)
{
    QFileDialog dialog(owner, QString(), folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The desktops' own open dialogs accept existing files only.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

}  // namespace zarvelo
