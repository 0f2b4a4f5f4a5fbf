#include "ui/modal.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace zarvelo {

int ExecModal(QDialog& dialog) { return ModalSeam::answer ? ModalSeam::answer(dialog) : dialog.exec(); }

void ShowMessageBox(QWidget* owner, const QString& text, const QString& caption)
{
    QDialog box(owner);
    box.setWindowTitle(caption);
    auto* label = new QLabel(text, &box);
    label->setObjectName(QStringLiteral("text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(label);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The caption in the title's bold face, and room for the frame's close
    // button and the window icon beside it.
    QFont bold = box.font();
    bold.setBold(true);
    const int titleBar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    label->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(caption) + 3 * titleBar);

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
