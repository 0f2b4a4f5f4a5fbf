#pragma once

#include <QDialog>

#include <map>
#include <optional>

#include "res/dialogs.h"
#include "ui/dialog_units.h"

class QButtonGroup;
class QMenu;

namespace zarvelo {

// A dialog built from one of the templates in res/: its font, caption, frame
// and controls in dialog units, in template order. What the templates imply
// and Qt does not do by itself is done here: radio groups by WS_GROUP, with
// arrow keys that move and check within a group; no default push button, so
// Enter outside a push button accepts the dialog; a place centred on the
// owner or the screen once the window manager's frame is known.
class TemplateDialog : public QDialog {
    Q_OBJECT

public:
    explicit TemplateDialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);

    // The control with this identifier, of its kind; null when the template
    // has none of that kind.
    template <class W>
    W* Control(int id) const
    {
        const auto it = m_controls.find(id);
        return it == m_controls.end() ? nullptr : qobject_cast<W*>(it->second);
    }
    const DialogUnits& Units() const { return m_units; }

protected:
    // The desktop draws the frame and its window menu, so the dialog's own
    // (closing, and whatever a dialog adds) opens on its free area instead.
    QMenu* SystemMenu() const { return m_systemMenu; }

    bool event(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* CreateControl(const DialogControl& control);
    std::optional<QMargins> FrameMargins() const;
    QPoint CentredPos(const QMargins& frame) const;
    void FollowFrame();

    DialogUnits m_units;
    std::map<int, QWidget*> m_controls;
    std::map<QButtonGroup*, bool> m_groupTabStops;
    QMenu* m_systemMenu = nullptr;
    // Until the dialog has stood centred in its real frame, whatever moves
    // it or changes the frame centres it again; after that it is the user's.
    // A window manager that puts it elsewhere, again and again in the same
    // frame, has the last word.
    bool m_placed = false;
    std::optional<QMargins> m_requestedFrame;
    int m_requests = 0;
    bool m_followQueued = false;
};

}  // namespace zarvelo
