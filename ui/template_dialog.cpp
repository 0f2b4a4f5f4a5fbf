#include "ui/template_dialog.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <vector>

namespace zarvelo {

namespace {

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A group with WS_TABSTOP on its first button is one tab stop, its checked
// button; a group without is none. Qt would make the button with the focus
// a tab stop too.
void ApplyTabStop(QButtonGroup* group, bool tabStop)
{
    for (QAbstractButton* b : group->buttons())
        b->setFocusPolicy(tabStop && b->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

// The template's rectangle is the frame, with the title on its top line, as
// the templates were drawn. Qt's styles draw the frame below the title, which
// puts it lower than the template has it and onto the buttons inside; so the
// frame is drawn here: an etched line, the title over it.
class TemplateGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

    // The widget reaches half a title above the frame, so that the title is not cut.
    int TitleOverhang() const { return fontMetrics().height() / 2; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect frame = rect().adjusted(0, TitleOverhang(), -1, -1);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(frame.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::Light));
        p.drawRect(frame.adjusted(1, 1, 0, 0));

        const QString text = title();
        if (text.isEmpty()) return;
        const int indent = fontMetrics().averageCharWidth() * 2;
        QRect label = fontMetrics().boundingRect(text).translated(indent, 0);
        label.moveTop(0);
        label.adjust(-2, 0, 2, 0);
        p.fillRect(label, palette().color(backgroundRole()));
        style()->drawItemText(&p, label, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), text,
                              QPalette::WindowText);
    }
};

}  // namespace

TemplateDialog::TemplateDialog(const DialogTemplate& t, QWidget* parent)
    : QDialog(parent), m_units(DialogFont(t.fontFace, t.pointSize))
{
    setFont(DialogFont(t.fontFace, t.pointSize));
    setWindowTitle(FromUtf8(t.caption));

    // A window with its own task-bar button is a main window to the desktop.
    Qt::WindowFlags flags = (t.exStyle & style::WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if (t.Has(style::WS_CAPTION)) flags |= Qt::WindowTitleHint;
    if (t.Has(style::WS_SYSMENU)) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    // A modal frame cannot be resized.
    setFixedSize(m_units.Size(t.cx, t.cy));

    if (t.Has(style::WS_SYSMENU)) {
        m_systemMenu = new QMenu(this);
        m_systemMenu->addAction(QStringLiteral("&Schließen\tAlt+F4"), this, &QWidget::close);
    }

    // A radio group runs from one control with WS_GROUP to the next. A group
    // whose first button has WS_TABSTOP is one tab stop, at its checked button.
    QButtonGroup* group = nullptr;
    bool groupTabStop = false;
    std::vector<QLabel*> labels;
    for (const DialogControl& c : t.controls) {
        if (c.Has(style::WS_GROUP)) group = nullptr;
        QWidget* w = CreateControl(c);
        w->setGeometry(m_units.Rect(c.x, c.y, c.cx, c.cy));
        w->setVisible(c.Has(style::WS_VISIBLE));
        if (!c.name.empty()) w->setObjectName(FromUtf8(c.name));
        if (c.id != IDC_STATIC) m_controls[c.id] = w;

        if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            if (!group) {
                group = new QButtonGroup(this);
                groupTabStop = c.Has(style::WS_TABSTOP);
                connect(group, &QButtonGroup::buttonToggled, this,
                        [group, groupTabStop] { ApplyTabStop(group, groupTabStop); });
                m_groupTabStops[group] = groupTabStop;
            }
            group->addButton(radio, c.id);
            radio->installEventFilter(this);
            ApplyTabStop(group, groupTabStop);
        }
        if (auto* box = dynamic_cast<TemplateGroupBox*>(w))
            box->setGeometry(box->geometry().adjusted(0, -box->TitleOverhang(), 0, 0));
        if (auto* label = qobject_cast<QLabel*>(w)) labels.push_back(label);
    }

    // A label names the field on its row to its right, for screen readers
    // and for a mnemonic in its text.
    for (QLabel* label : labels) {
        for (const auto& [id, w] : m_controls) {
            auto* edit = qobject_cast<QLineEdit*>(w);
            const QRect l = label->geometry(), e = w->geometry();
            if (edit && e.left() >= l.right() && e.top() < l.bottom() && l.top() < e.bottom()) label->setBuddy(edit);
        }
    }
}

QWidget* TemplateDialog::CreateControl(const DialogControl& c)
{
    const QString text = FromUtf8(c.text);
    // Controls without WS_TABSTOP still take the focus when clicked.
    const Qt::FocusPolicy focus = c.Has(style::WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;

    switch (c.Kind()) {
    case ControlKind::PushButton: {
        auto* b = new QPushButton(text, this);
        // There is no default push button: Enter outside a push button accepts the dialog.
        b->setAutoDefault(false);
        b->setFocusPolicy(focus);
        return b;
    }
    case ControlKind::RadioButton: return new QRadioButton(text, this);
    case ControlKind::GroupBox: {
        auto* g = new TemplateGroupBox(text, this);
        g->setFocusPolicy(Qt::NoFocus);
        return g;
    }
    case ControlKind::Edit: {
        auto* e = new QLineEdit(text, this);
        e->setFrame(c.Has(style::WS_BORDER));
        if (c.Has(style::ES_PASSWORD)) e->setEchoMode(QLineEdit::Password);
        e->setFocusPolicy(focus);
        return e;
    }
    case ControlKind::Static: break;
    }
    // SS_LEFT: left-aligned from the top, wrapped at word boundaries.
    auto* l = new QLabel(text, this);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

bool TemplateDialog::eventFilter(QObject* watched, QEvent* event)
{
    auto* radio = qobject_cast<QRadioButton*>(watched);
    if (!radio || !radio->group()) return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // The button's own handler first, which gives it a tab stop; then the group's rule again.
        static_cast<QObject*>(radio)->event(event);
        ApplyTabStop(radio->group(), m_groupTabStops[radio->group()]);
        return true;
    }
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);

    // The arrow keys go to the next or previous button of the group in
    // template order, wrapping at its ends, and check it; Qt's own move by
    // screen position stops at the row's end.
    int step = 0;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down: step = 1; break;
    case Qt::Key_Left:
    case Qt::Key_Up: step = -1; break;
    default: return QDialog::eventFilter(watched, event);
    }
    const QList<QAbstractButton*> buttons = radio->group()->buttons();
    const qsizetype n = buttons.size();
    QAbstractButton* next = buttons[(buttons.indexOf(radio) + step + n) % n];
    next->setFocus(Qt::OtherFocusReason);
    next->click();
    return true;
}

void TemplateDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    // A push button with the focus is pressed; anywhere else Enter accepts,
    // since there is no default push button.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
        button->click();
    else
        accept();
}

void TemplateDialog::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_systemMenu) m_systemMenu->exec(event->globalPos());
}

bool TemplateDialog::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // Centred when shown, and once more when the window manager's frame
    // arrives, since the frame is part of what is centred.
    switch (event->type()) {
    case QEvent::Show: Centre(); break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        if (isVisible() && !m_centredInFrame && frameGeometry() != geometry()) {
            m_centredInFrame = true;
            Centre();
        }
        break;
    default: break;
    }
    return handled;
}

void TemplateDialog::Centre()
{
    // The owner is the parent window; the main dialog has none and takes the screen.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : this->screen();
    const QRect area = owner ? owner->frameGeometry() : screen->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint topLeft = area.topLeft() + QPoint((area.width() - frame.width()) / 2, (area.height() - frame.height()) / 2);
    // Never off the screen, whatever the owner's place.
    const QRect visible = screen->availableGeometry();
    topLeft.setX(std::clamp(topLeft.x(), visible.left(), std::max(visible.left(), visible.right() - frame.width() + 1)));
    topLeft.setY(std::clamp(topLeft.y(), visible.top(), std::max(visible.top(), visible.bottom() - frame.height() + 1)));
    move(topLeft);
}

}  // namespace zarvelo
