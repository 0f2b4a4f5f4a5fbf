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
#include <QWindow>

#ifdef ZARVELO_HAVE_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <vector>

namespace zarvelo {

namespace {

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A group with WsTabStop on its first button is one tab stop, its checked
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
    Qt::WindowFlags flags = (t.exStyle & style::WsExAppWindow) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if (t.Has(style::WsCaption)) flags |= Qt::WindowTitleHint;
    if (t.Has(style::WsSysMenu)) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    // A modal frame cannot be resized.
    setFixedSize(m_units.Size(t.cx, t.cy));

    if (t.Has(style::WsSysMenu)) {
        m_systemMenu = new QMenu(this);
        m_systemMenu->addAction(QStringLiteral("&Schließen\tAlt+F4"), this, &QWidget::close);
    }

    // A radio group runs from one control with WsGroup to the next. A group
    // whose first button has WsTabStop is one tab stop, at its checked button.
    QButtonGroup* group = nullptr;
    bool groupTabStop = false;
    std::vector<QLabel*> labels;
    for (const DialogControl& c : t.controls) {
        if (c.Has(style::WsGroup)) group = nullptr;
        QWidget* w = CreateControl(c);
        w->setGeometry(m_units.Rect(c.x, c.y, c.cx, c.cy));
        w->setVisible(c.Has(style::WsVisible));
        if (!c.name.empty()) w->setObjectName(FromUtf8(c.name));
        if (c.id != IDC_STATIC) m_controls[c.id] = w;

        if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            if (!group) {
                group = new QButtonGroup(this);
                groupTabStop = c.Has(style::WsTabStop);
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
    // Controls without WsTabStop still take the focus when clicked.
    const Qt::FocusPolicy focus = c.Has(style::WsTabStop) ? Qt::StrongFocus : Qt::ClickFocus;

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
        e->setFrame(c.Has(style::WsBorder));
        if (c.Has(style::EsPassword)) e->setEchoMode(QLineEdit::Password);
        e->setFocusPolicy(focus);
        return e;
    }
    case ControlKind::Static: break;
    }
    // SsLeft: left-aligned from the top, wrapped at word boundaries.
    auto* l = new QLabel(text, this);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

bool TemplateDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle()) {
        if (event->type() == QEvent::Expose) FollowFrame();
        return QDialog::eventFilter(watched, event);
    }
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
    switch (event->type()) {
    case QEvent::Show:
        // Shown again: placed afresh. The frame may not be there yet, so this
        // is a first guess that FollowFrame corrects.
        m_placed = false;
        m_requestedFrame.reset();
        m_requests = 0;
        setGeometry(QRect(CentredPos(FrameMargins().value_or(QMargins())), size()));
        // The window is exposed only once the window manager has framed and
        // mapped it; the widget hears nothing of that.
        windowHandle()->installEventFilter(this);
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate: FollowFrame(); break;
    default: break;
    }
    return handled;
}

bool TemplateDialog::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
#ifdef ZARVELO_HAVE_XCB
    // The frame arrives as a property and a reparenting configure; Qt sends
    // the widget no event for either, and reads its own frame margins at
    // moments of its own (a frame still 1x1, or none yet), keeping them until
    // the window next moves. So the frame is followed here, once Qt has
    // handled the event too.
    if (!m_placed && !m_followQueued && eventType == "xcb_generic_event_t") {
        const auto type = static_cast<const xcb_generic_event_t*>(message)->response_type & ~0x80;
        if (type == XCB_PROPERTY_NOTIFY || type == XCB_CONFIGURE_NOTIFY) {
            m_followQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_followQueued = false;
                    FollowFrame();
                },
                Qt::QueuedConnection);
        }
    }
#endif
    return QDialog::nativeEvent(eventType, message, result);
}

// The frame around the dialog as the window manager announces it; none while
// the window manager has yet to announce it.
std::optional<QMargins> TemplateDialog::FrameMargins() const
{
#ifdef ZARVELO_HAVE_XCB
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    // The offscreen platform answers to the interface too, without a connection.
    if (xcb_connection_t* c = x11 && QGuiApplication::platformName() == QLatin1String("xcb") ? x11->connection() : nullptr) {
        auto atom = [c](const char* name) {
            xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, qstrlen(name), name), nullptr);
            const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(r);
            return a;
        };
        static const xcb_atom_t frameExtents = atom("_NET_FRAME_EXTENTS");
        static const xcb_atom_t supported = atom("_NET_SUPPORTED");
        auto cardinals = [c](xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint32_t count) {
            std::vector<uint32_t> values;
            xcb_get_property_reply_t* r =
                xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, count), nullptr);
            if (r && r->format == 32) {
                const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
                values.assign(v, v + xcb_get_property_value_length(r) / 4);
            }
            free(r);
            return values;
        };
        // Left, right, top, bottom.
        const std::vector<uint32_t> e = cardinals(winId(), frameExtents, XCB_ATOM_CARDINAL, 4);
        if (e.size() == 4) return QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const std::vector<uint32_t> atoms = cardinals(root, supported, XCB_ATOM_ATOM, 4096);
        // A window manager that announces frames will; without one there is no frame.
        if (std::find(atoms.begin(), atoms.end(), frameExtents) != atoms.end()) return std::nullopt;
        if (atoms.empty()) return QMargins();
    }
#endif
    const QRect frame = frameGeometry(), client = geometry();
    const QMargins m(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom());
    // A frame still being built can be smaller than the dialog.
    if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0) return std::nullopt;
    return m;
}

// Where the dialog goes when its frame, with these margins, is centred on
// the owner, or on the screen for the main dialog, which has no owner.
QPoint TemplateDialog::CentredPos(const QMargins& margins) const
{
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : this->screen();
    const QRect area = owner ? owner->frameGeometry() : screen->availableGeometry();
    const QSize frame = size().grownBy(margins);
    QPoint topLeft = area.topLeft() + QPoint((area.width() - frame.width()) / 2, (area.height() - frame.height()) / 2);
    // Never off the screen, whatever the owner's place.
    const QRect visible = screen->availableGeometry();
    topLeft.setX(std::clamp(topLeft.x(), visible.left(), std::max(visible.left(), visible.right() - frame.width() + 1)));
    topLeft.setY(std::clamp(topLeft.y(), visible.top(), std::max(visible.top(), visible.bottom() - frame.height() + 1)));
    return topLeft + QPoint(margins.left(), margins.top());
}

// Centres the dialog again, in the frame it has now, until it has been seen
// centred in a known frame on the screen. The client's own place is set, not
// the frame's: Qt would reckon the frame's from margins it may have read too
// early.
void TemplateDialog::FollowFrame()
{
    if (m_placed || !isVisible()) return;
    const std::optional<QMargins> frame = FrameMargins();
    if (!frame) return;
    const QPoint pos = CentredPos(*frame);
    if (geometry().topLeft() == pos) {
        m_placed = windowHandle()->isExposed();
        return;
    }
    if (m_requestedFrame != frame) {
        m_requestedFrame = frame;
        m_requests = 0;
    }
    if (++m_requests > 3) {
        m_placed = true;
        return;
    }
    setGeometry(QRect(pos, size()));
}

}  // namespace zarvelo
