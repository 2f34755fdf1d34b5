#include "controls/message_box.hpp"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include "controls/window_behaviour.hpp"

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
    return QStyle::SP_CustomBase;
}

// A question box. As on Windows, a question without Cancel must be answered:
// Escape and the window's close do nothing (QDialog takes both for reject(),
// which would read as No and drop what the question was about). With
// Cancel, both are Cancel.
class QuestionBox : public QDialog {
public:
    explicit QuestionBox(bool cancellable) : cancellable_(cancellable) {}
    void reject() override
    {
        if (cancellable_) done(kCancelled);
    }
    static constexpr int kCancelled = 2;

private:
    bool cancellable_;
};

} // namespace

// A box of our own rather than QMessageBox, which wraps any line wider than
// about 500 pixels: File Information is one long line and must stay one.
std::unique_ptr<QDialog> QtMessageBox::build(const MessageRequest& r)
{
    std::unique_ptr<QDialog> box;
    if (r.buttons == MsgButtons::Ok)
        box = std::make_unique<QDialog>();
    else
        box = std::make_unique<QuestionBox>(r.buttons == MsgButtons::YesNoCancel);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setWindowTitle(QString::fromStdString(r.title));
    box->setModal(true);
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
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(false);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A click on the text selects it but leaves the focus on the button, so
    // that Enter and Space still answer; Ctrl+C copies from the box itself.
    text->setFocusPolicy(Qt::NoFocus);
    row->addWidget(text, 1);
    auto* buttons = new QDialogButtonBox;
    buttons->setObjectName(QStringLiteral("buttons"));
    if (r.buttons != MsgButtons::Ok) {
        QPushButton* yes = buttons->addButton(QDialogButtonBox::Yes);
        QPushButton* no = buttons->addButton(QDialogButtonBox::No);
        QPushButton* cancel = r.buttons == MsgButtons::YesNoCancel ? buttons->addButton(QDialogButtonBox::Cancel)
                                                                   : nullptr;
        yes->setDefault(true);
        // As on Windows, the letter a button underlines answers by itself,
        // without Alt, wherever the focus is in the box.
        for (QPushButton* button : {yes, no, cancel}) {
            if (!button) continue;
            const QString caption = button->text();
            const auto at = caption.indexOf(QLatin1Char('&'));
            if (at < 0 || at + 1 >= caption.size()) continue;
            auto* letter = new QShortcut(QKeySequence(caption.at(at + 1).toUpper()), box.get());
            QObject::connect(letter, &QShortcut::activated, button, &QPushButton::click);
        }
        QObject::connect(buttons, &QDialogButtonBox::clicked, box.get(),
                         [b = box.get(), yes, no, cancel](QAbstractButton* which) {
                             if (which == yes) b->done(QDialog::Accepted);
                             if (which == no) b->done(QDialog::Rejected);
                             if (which == cancel) b->done(QuestionBox::kCancelled);
                         });
    } else {
        buttons->addButton(QDialogButtonBox::Ok)->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, box.get(), &QDialog::accept);
    }
    layout->addWidget(buttons);
    // As on Windows, Ctrl+C copies the whole box when nothing is selected.
    auto* copy = new QShortcut(QKeySequence::Copy, box.get());
    QObject::connect(copy, &QShortcut::activated, box.get(), [b = box.get(), text, buttons] {
        QString copied = text->selectedText();
        if (copied.isEmpty()) {
            const QString rule = QStringLiteral("---------------------------\n");
            // In the order the box shows them, left to right.
            QList<QAbstractButton*> shown = buttons->buttons();
            std::stable_sort(shown.begin(), shown.end(), [buttons](QAbstractButton* a, QAbstractButton* b) {
                return a->mapTo(buttons, QPoint()).x() < b->mapTo(buttons, QPoint()).x();
            });
            QString captions;
            for (QAbstractButton* button : shown) captions += button->text().remove(QLatin1Char('&')) + QStringLiteral("   ");
            copied = rule + b->windowTitle() + QLatin1Char('\n') + rule + text->text() + QLatin1Char('\n') + rule +
                     captions + QLatin1Char('\n') + rule;
        }
        QGuiApplication::clipboard()->setText(copied);
    });
    box->setSizeGripEnabled(false);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return box;
}

MsgAnswer QtMessageBox::show(const MessageRequest& r)
{
    const std::unique_ptr<QDialog> box = build(r);
    place_modal_above_program(box.get());
    const int answer = box->exec();
    if (r.buttons == MsgButtons::Ok) return MsgAnswer::Ok;
    if (answer == QuestionBox::kCancelled) return MsgAnswer::Cancel;
    return answer == QDialog::Accepted ? MsgAnswer::Yes : MsgAnswer::No;
}

} // namespace zarnu
