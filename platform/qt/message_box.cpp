/*
 * Builds a modal dialog from a message request, runs it and turns its result code into an answer.
 * build makes the widgets and wires the buttons; show places the box, waits in exec and reads the
 * result. The dialog owns its child widgets and show owns the dialog, so everything is freed when
 * show returns.
 */
#include "platform/qt/message_box.hpp"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/qt/window_behaviour.hpp"

namespace zarnu {

namespace {

QStyle::StandardPixmap pixmapFor(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Information: return QStyle::SP_MessageBoxInformation;
    case MsgIcon::Critical: return QStyle::SP_MessageBoxCritical;
    case MsgIcon::Exclamation: return QStyle::SP_MessageBoxWarning;
    case MsgIcon::Question: return QStyle::SP_MessageBoxQuestion;
    case MsgIcon::None: break;
    }
    // build asks for a pixmap only when there is an icon, so None does not get here from it.
    return QStyle::SP_CustomBase;
}

} // namespace

// A box of our own rather than QMessageBox, which wraps any line wider than
// about 500 pixels: File Information is one long line and must stay one.
std::unique_ptr<QDialog> QtMessageBox::build(const MessageRequest& r)
{
    auto box = std::make_unique<QDialog>();
    box->setObjectName(QStringLiteral("messageBox"));
    box->setWindowTitle(QString::fromStdString(r.title));
    box->setModal(true);
    // Constructed on the dialog, this becomes its layout, and widgets added to it or to its nested
    // row become the dialog's children. That is why the labels and the button box are created
    // without a parent.
    auto* layout = new QVBoxLayout(box.get());
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    if (r.icon != MsgIcon::None) {
        auto* icon = new QLabel;
        icon->setObjectName(QStringLiteral("icon"));
        const int size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box.get());
        icon->setPixmap(box->style()->standardIcon(pixmapFor(r.icon), nullptr, box.get()).pixmap(size, size));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon);
        row->addSpacing(8);
    }
    auto* text = new QLabel(QString::fromStdString(r.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    text->setObjectName(QStringLiteral("text"));
    // A label left to itself guesses the format, and a text holding something like <b> could be
    // shown as markup instead of as written.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(false);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text, 1);
    auto* buttons = new QDialogButtonBox;
    buttons->setObjectName(QStringLiteral("buttons"));
    if (r.buttons == MsgButtons::YesNo) {
        QPushButton* yes = buttons->addButton(QDialogButtonBox::Yes);
        buttons->addButton(QDialogButtonBox::No);
        yes->setDefault(true);
        // done() closes the dialog with the code that show reads: Accepted for the Yes button,
        // Rejected for the other.
        QObject::connect(buttons, &QDialogButtonBox::clicked, box.get(), [b = box.get(), yes](QAbstractButton* which) {
            b->done(which == yes ? QDialog::Accepted : QDialog::Rejected);
        });
    } else {
        buttons->addButton(QDialogButtonBox::Ok)->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, box.get(), &QDialog::accept);
    }
    layout->addWidget(buttons);
    box->setSizeGripEnabled(false);
    // The dialog is held at its layout's size hint; with word wrap off, the longest line sets how
    // wide the text is.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return box;
}

MsgAnswer QtMessageBox::show(const MessageRequest& r)
{
    const std::unique_ptr<QDialog> box = build(r);
    place_modal_above_program(box.get());
    const int answer = box->exec();
    // Escape or closing the window rejects the dialog, which counts as No here; a box with only an
    // OK button answers Ok however it is closed.
    if (r.buttons == MsgButtons::YesNo) return answer == QDialog::Accepted ? MsgAnswer::Yes : MsgAnswer::No;
    return MsgAnswer::Ok;
}

} // namespace zarnu
