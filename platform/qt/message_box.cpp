#include "platform/qt/message_box.hpp"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

namespace zarnu {

void QtMessageBox::prepare(QMessageBox& box, const MessageRequest& r)
{
    box.setWindowTitle(QString::fromStdString(r.title));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(r.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Each line of a message stays one line: File Information must not
    // break in the middle of a date.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) label->setWordWrap(false);
    switch (r.icon) {
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    if (r.buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
}

MsgAnswer QtMessageBox::show(const MessageRequest& r)
{
    QMessageBox box;
    prepare(box, r);
    const int answer = box.exec();
    if (r.buttons == MsgButtons::YesNo) return answer == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
    return MsgAnswer::Ok;
}

} // namespace zarnu
