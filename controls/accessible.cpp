#include "controls/accessible.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <vector>

#include "controls/list_box_view.hpp"

namespace zarnu {

namespace {

QString without_access_key(QString caption)
{
    // "&&" is a literal ampersand; a lone "&" marks the access key.
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return caption;
}

// The label whose buddy `widget` is, among the widgets of its form.
QLabel* label_of(const QWidget* widget)
{
    const QWidget* form = widget->window();
    for (QLabel* label : form->findChildren<QLabel*>())
        if (label->buddy() == widget) return label;
    return nullptr;
}

// One row of a list box.
class ListBoxItem : public QAccessibleInterface {
public:
    ListBoxItem(ListBoxView* view, int row) : view_(view), row_(row) {}

    bool isValid() const override { return view_ && row_ < view_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return isValid() && t == QAccessible::Name ? view_->text(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QRect rect() const override
    {
        if (!isValid()) return {};
        const QRect r = view_->visualRect(view_->rows().index(row_));
        return {view_->viewport()->mapToGlobal(r.topLeft()), r.size()};
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        const QModelIndex index = view_->rows().index(row_);
        s.selected = view_->selectionModel()->isSelected(index);
        s.focused = view_->hasFocus() && view_->currentIndex() == index;
        s.invisible = !view_->viewport()->rect().intersects(view_->visualRect(index));
        s.offscreen = s.invisible;
        return s;
    }
    int row() const { return row_; }
    const ListBoxView* view() const { return view_.data(); }

private:
    QPointer<ListBoxView> view_;
    int row_;
};

// A list box: a list whose children are its rows. The rows' interfaces are
// made as they are first asked for and kept for the list's life, so that a
// reader's handle on a row stays good.
class ListBoxAccessible : public QAccessibleWidget {
public:
    explicit ListBoxAccessible(ListBoxView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~ListBoxAccessible() override
    {
        for (const QAccessible::Id id : items_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return list()->count(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= list()->count()) return nullptr;
        while (static_cast<int>(items_.size()) <= index)
            items_.push_back(QAccessible::registerAccessibleInterface(
                new ListBoxItem(list(), static_cast<int>(items_.size()))));
        return QAccessible::accessibleInterface(items_[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || child->role() != QAccessible::ListItem) return -1;
        const auto* item = static_cast<const ListBoxItem*>(child);
        return item->view() == list() && item->row() < list()->count() ? item->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    ListBoxView* list() const { return static_cast<ListBoxView*>(widget()); }
    mutable std::vector<QAccessible::Id> items_;
};

// A combo box named by its label. On Linux Qt names an editable combo box by
// its text, so that a reader would announce "Name:" for the user-name box.
// The label is looked for when asked: the interface may be made before the
// form has set the label's buddy.
class LabelledComboBox : public QAccessibleWidget {
public:
    explicit LabelledComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return box()->currentText();
        if (t == QAccessible::Name && box()->accessibleName().isEmpty()) {
            if (const QLabel* label = label_of(box())) return without_access_key(label->text());
            return box()->currentText();
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {showMenuAction()}; }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction()) box()->showPopup();
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

// A form of the program's own, made from a plain QWidget: a dialog while it
// is a window shown as one (New Phone Book, Open, the password prompt), as
// a QDialog would be, and a client area otherwise.
class Form : public QAccessibleWidget {
public:
    explicit Form(QWidget* form) : QAccessibleWidget(form, QAccessible::Client) {}
    QAccessible::Role role() const override
    {
        return widget()->isWindow() && widget()->windowType() == Qt::Dialog ? QAccessible::Dialog
                                                                              : QAccessible::Client;
    }
};

QAccessibleInterface* interface_for(const QString& key, QObject* object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Asked once for each class of the object's ancestry, from its own up:
    // answer at its own, and let Qt's interfaces take every other widget.
    const QMetaObject* type = object->metaObject();
    if (key != QLatin1String(type->className())) return nullptr;
    if (auto* list = qobject_cast<ListBoxView*>(widget)) return new ListBoxAccessible(list);
    if (type == &QComboBox::staticMetaObject) return new LabelledComboBox(static_cast<QComboBox*>(widget));
    if (type->superClass() == &QWidget::staticMetaObject && key.startsWith(QLatin1String("zarnu::")))
        return new Form(widget);
    return nullptr;
}

} // namespace

void install_accessible_interfaces()
{
    QAccessible::installFactory(interface_for);
}

} // namespace zarnu
