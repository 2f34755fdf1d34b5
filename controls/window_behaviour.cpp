#include "controls/window_behaviour.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWindow>

namespace zarnu {

namespace {

// The letter a control's caption underlines ("&OK": O), or none.
QChar access_key(const QString& caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != QLatin1Char('&')) continue;
        if (caption.at(i + 1) != QLatin1Char('&')) return caption.at(i + 1).toUpper();
        ++i; // "&&" is an ampersand
    }
    return {};
}

// Sees the Enter a push button without the default role passes on to its
// form: such a button takes only Space. And, as in a Windows dialog, with
// the focus on a button a letter alone (no Alt) presses the button whose
// caption underlines it: a button takes no typing of its own.
class EnterPressesButton : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* press = static_cast<QKeyEvent*>(event);
        auto* form = static_cast<QWidget*>(watched);
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (!button || !form->isAncestorOf(button) || !button->isEnabled() || !button->isVisible()) return false;
        const int key = press->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            button->click();
            return true;
        }
        const Qt::KeyboardModifiers held = press->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        const QString text = press->text();
        if (held != Qt::NoModifier || text.size() != 1 || !text.at(0).isLetterOrNumber()) return false;
        for (QPushButton* other : form->findChildren<QPushButton*>()) {
            if (!other->isEnabled() || !other->isVisible() || access_key(other->text()) != text.at(0).toUpper())
                continue;
            other->click();
            return true;
        }
        return false;
    }
};

// Sees a key press after the shortcuts had their turn: an Alt press that
// reaches a widget matched no access key.
class UnusedAccessKey : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers held = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if (held != Qt::AltModifier) return false; // Ctrl+Alt is AltGr on Windows: a typed character
        const QString text = key->text();
        const bool character = (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace()) ||
                               (key->key() >= Qt::Key_Exclam && key->key() <= Qt::Key_AsciiTilde);
        if (!character) return false; // Alt+Space, Alt+arrows and the like are the window's or the box's
        if (QApplication::activePopupWidget()) return false; // an open menu or list takes its own keys
        QApplication::beep();
        return true;
    }
};

} // namespace

std::unique_ptr<QObject> refuse_unused_access_keys()
{
    auto filter = std::make_unique<UnusedAccessKey>();
    QCoreApplication::instance()->installEventFilter(filter.get());
    return filter;
}

void press_focused_button_on_enter(QWidget* form)
{
    form->installEventFilter(new EnterPressesButton(form));
}

void place_modal_above_program(QWidget* dialog)
{
    QWidget* owner = QApplication::activeWindow();
    bool onTop = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        onTop = onTop || (w != dialog && w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint));
    if (onTop) dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (owner && owner != dialog) {
        dialog->winId();
        owner->winId();
        if (dialog->windowHandle() && owner->windowHandle())
            dialog->windowHandle()->setTransientParent(owner->windowHandle());
    }
}

} // namespace zarnu
