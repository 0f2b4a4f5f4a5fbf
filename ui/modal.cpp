#include "ui/modal.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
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

void GrowFixedFrame(QDialog& window)
{
    const QSize grown = window.sizeHint().expandedTo(window.size());
    if (grown != window.size()) window.setFixedSize(grown);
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
    label->setFixedHeight(std::max(0, label->heightForWidth(label->width())));
    UseFixedFrame(box);

    // The box shows the arrow even while its owner waits; the wait cursor
    // comes back when it closes.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting) QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    ExecModal(box);
    if (waiting) QApplication::restoreOverrideCursor();
}

namespace {

// Qt's file dialog records the folders it was in (history, the last one,
// the places) in the settings that all Qt programs share, that is, where
// the user keeps encrypted files. The file is put back as it was once the
// dialog is gone, or removed again if it was not there.
class QtDialogSettingsKept {
public:
    QtDialogSettingsKept()
        : m_path(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName())
    {
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly))
            m_before = file.readAll();
        else
            m_absent = !QFileInfo::exists(m_path);
    }
    QtDialogSettingsKept(const QtDialogSettingsKept&) = delete;
    QtDialogSettingsKept& operator=(const QtDialogSettingsKept&) = delete;
    ~QtDialogSettingsKept()
    {
        // A file that could not be read is not ours to touch.
        if (!m_before) {
            if (m_absent) QFile::remove(m_path);
            return;
        }
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == *m_before) return;
        file.close();
        QSaveFile again(m_path);
        if (again.open(QIODevice::WriteOnly) && again.write(*m_before) == m_before->size()) again.commit();
    }

private:
    QString m_path;
    std::optional<QByteArray> m_before;
    bool m_absent = false;
};

// Qt sizes its file dialog's columns for an English name, size, type and
// date, which cuts German headings ("Änderungsdatum") and sizes ("120,6
// KiB"), and opens the dialog barely as wide as those columns. The size and
// the date follow their headings and entries; the dialog grows (never
// shrinks) to show the columns and a scroll bar.
void WidenToTheColumns(QFileDialog& dialog)
{
    auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!files) return;
    QHeaderView* header = files->header();
    header->setStretchLastSection(false);
    for (const int column : {1, 3}) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    auto widen = [&dialog, files, header] {
        // Hidden in the list view, where there are no columns.
        if (!files->isVisible()) return;
        const int needed = header->length() + 2 * files->frameWidth() +
                           files->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, files);
        if (needed > files->width()) dialog.resize(dialog.width() + needed - files->width(), dialog.height());
    };
    // Once shown, when the layout has given the view its width, and whenever
    // the entries of a folder widen a column.
    QObject::connect(header, &QHeaderView::sectionResized, &dialog, widen, Qt::QueuedConnection);
    QTimer::singleShot(0, &dialog, widen);
}

}  // namespace

std::optional<QString> ChooseFile(QWidget* owner, const QString& folder)
{
    // Before the dialog, whose destruction writes the settings.
    const QtDialogSettingsKept kept;
    QFileDialog dialog(owner, QString(), folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The desktops' own open dialogs accept existing files only.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    WidenToTheColumns(dialog);
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

}  // namespace zarvelo
