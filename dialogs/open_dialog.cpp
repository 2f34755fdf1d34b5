#include "dialogs/open_dialog.hpp"

#include <algorithm>

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include "controls/list_box_view.hpp"
#include <QPushButton>
#include <QShortcutEvent>
#include <QTabBar>

#include "controls/device_pixels.hpp"
#include "controls/twips.hpp"
#include "controls/window_behaviour.hpp"

namespace zarnu {

namespace {
constexpr int kBrowseTabHeight = 1335, kBrowseWindowHeight = 1835;
constexpr int kRecentTabHeight = 3300, kRecentWindowHeight = 3800;
} // namespace

QPoint TabControl::pageOffset() const
{
    // Where the style put the pages, once it has laid them out (its frame
    // and the tab bar's height differ by style, font and scale); before,
    // below the tab bar.
    const QWidget* page = widget(0);
    const QPoint at = page ? page->mapTo(this, QPoint()) : QPoint();
    return at.isNull() ? QPoint(0, tabBar()->sizeHint().height()) : at;
}

OpenDialog::OpenDialog(BookSession& session, FileDialogs& fileDialogs, RecentBooks& recent)
    : session_(session), recent_(recent), fileDialogs_(fileDialogs)
{
    setUpForm(this, "Form4", QStringLiteral("Open..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    resize(twips(4680), twips(3690));

    tabs_ = new TabControl(this);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    tabs_->setGeometry(twipsRect(30, 30, 4575, 3495));
    auto* browsePage = new QWidget;
    auto* recentPage = new QWidget;
    tabs_->addTab(browsePage, QStringLiteral("&Browse"));
    tabs_->addTab(recentPage, QStringLiteral("&Recent"));
    keep_on_whole_pixels(this);
    keep_on_whole_pixels(browsePage);
    keep_on_whole_pixels(recentPage);
    // Each control is placed in twips within the tab control, as the form
    // gives it, and placed again once the style has laid the pages out.
    auto at = [this](QWidget* control, int left, int top, int width, int height) {
        placed_.push_back({control, QRect(left, top, width, height)});
        control->setGeometry(twipsRect(left, top, width, height).translated(-tabs_->pageOffset()));
    };

    auto* pathLabel = new QLabel(QStringLiteral("File Path:"), browsePage);
    pathLabel->setObjectName(QStringLiteral("Label1"));
    at(pathLabel, 120, 450, 1515, 255);
    path_ = new QLineEdit(browsePage);
    path_->setObjectName(QStringLiteral("Text1"));
    at(path_, 120, 660, 4305, 285);
    pathLabel->setBuddy(path_);
    auto button = [&at](QWidget* page, const char* name, const char* caption, QRect r) {
        auto* b = new QPushButton(QString::fromLatin1(caption), page);
        b->setObjectName(QString::fromLatin1(name));
        at(b, r.x(), r.y(), r.width(), r.height());
        b->setAutoDefault(false);
        keepAccessKeyUnderline(b);
        return b;
    };
    QPushButton* openButton = button(browsePage, "Command1", "&OK", {120, 1020, 1485, 255});
    browseButton_ = button(browsePage, "Command2", "&Browse", {1710, 1020, 1125, 255});
    QPushButton* browseButton = browseButton_;
    // The Browse tab and the Browse button share Alt+B. Left to the shortcut
    // map, which hands a shared key to each holder in turn counting from the
    // last press, the press after Alt+R would go to the tab again; the tab
    // bar takes the key alone and passes it on (sharedAccessKey).
    browseButton_->setShortcut(QKeySequence());
    tabs_->tabBar()->installEventFilter(this);
    QPushButton* cancelBrowse = button(browsePage, "Command3", "&Cancel", {2940, 1020, 1485, 255});

    recentNames_ = std::make_unique<ListBox>(recentPage);
    recentNames_->widget()->setObjectName(QStringLiteral("List1"));
    recentNames_->widget()->setAccessibleName(QStringLiteral("Recent")); // its tab's caption: it has no label
    at(recentNames_->widget(), 120, 480, 4305, 2400);
    QPushButton* openRecentButton = button(recentPage, "Command6", "&OK", {120, 2940, 1485, 255});
    QPushButton* clearButton = button(recentPage, "Command5", "&Clear List", {1710, 2940, 1125, 255});
    QPushButton* cancelRecent = button(recentPage, "Command4", "&Cancel", {2940, 2940, 1485, 255});

    connect(tabs_, &QTabWidget::currentChanged, this, &OpenDialog::applyTabSizes);
    connect(openButton, &QPushButton::clicked, this, &OpenDialog::openTypedPath);
    connect(browseButton, &QPushButton::clicked, this, &OpenDialog::browse);
    connect(cancelBrowse, &QPushButton::clicked, this, &QWidget::hide);
    connect(cancelRecent, &QPushButton::clicked, this, &QWidget::hide);
    connect(clearButton, &QPushButton::clicked, this, &OpenDialog::clearRecent);
    connect(openRecentButton, &QPushButton::clicked, this, &OpenDialog::openRecent);
    connect(recentNames_->widget(), &QAbstractItemView::doubleClicked, this, &OpenDialog::recentDoubleClicked);

    setTabOrder(tabs_, path_);
    setTabOrder(path_, openButton);
    setTabOrder(openButton, browseButton);
    setTabOrder(browseButton, cancelBrowse);
    setTabOrder(cancelBrowse, recentNames_->widget());
    setTabOrder(recentNames_->widget(), cancelRecent);
    setTabOrder(cancelRecent, clearButton);
    setTabOrder(clearButton, openRecentButton);
    press_focused_button_on_enter(this);

    loadRecent();
}

OpenDialog::~OpenDialog() = default;

int OpenDialog::outerHeight() const
{
    return frameGeometry().height();
}

int OpenDialog::wantedHeight() const
{
    const bool browsing = tabs_->currentIndex() == 0;
    const int frame = frameGeometry().height() - height();
    // The outer height the form is laid out for, unless the window system's
    // frame is taller than the one it was laid out for (a larger title bar,
    // another scale): then the tabs get the room they need, as much below
    // them as above, so that no button is cut at its bottom edge.
    const int tabs = twips(browsing ? kBrowseTabHeight : kRecentTabHeight);
    return std::max(twips(browsing ? kBrowseWindowHeight : kRecentWindowHeight) - frame,
                    tabs_->y() + tabs + tabs_->y());
}

void OpenDialog::applyTabSizes()
{
    const bool browsing = tabs_->currentIndex() == 0;
    tabs_->resize(tabs_->width(), twips(browsing ? kBrowseTabHeight : kRecentTabHeight));
    resize(width(), wantedHeight());
    placeOnPages();
}

void OpenDialog::placeOnPages()
{
    const QPoint off = tabs_->pageOffset();
    for (const auto& [control, r] : placed_)
        control->setGeometry(twipsRect(r.x(), r.y(), r.width(), r.height()).translated(-off));
}

void OpenDialog::loadRecent()
{
    tabs_->setCurrentIndex(0);
    applyTabSizes(); // the Browse sizes, also when the tab was already Browse
    recentBooks_ = recent_.load();
    std::vector<std::string> names;
    for (const RecentBook& b : recentBooks_) names.push_back(b.title);
    recentNames_->setRows(names);
}

void OpenDialog::openTypedPath()
{
    session_.openBook(path_->text().toStdString());
}

void OpenDialog::browse()
{
    const auto chosen = choose_file(fileDialogs_, FileDialogKind::Open, "Phone Books (.qdl)|*.qdl");
    if (!chosen) return;
    path_->setText(QString::fromStdString(chosen->name));
    // Recorded only: the Recent tab shows it after its next load.
    recent_.record({chosen->title, chosen->name});
}

void OpenDialog::openRecent()
{
    const int row = recentNames_->ListIndex();
    if (row < 0 || row >= static_cast<int>(recentBooks_.size())) return;
    path_->setText(QString::fromStdString(recentBooks_[static_cast<std::size_t>(row)].path));
    openTypedPath();
}

void OpenDialog::recentDoubleClicked()
{
    if (recentNames_->ListIndex() >= 0 && !recentNames_->Text().empty()) openRecent();
}

void OpenDialog::clearRecent()
{
    if (!recent_.clear()) return;
    loadRecent();
    tabs_->setCurrentIndex(1);
}

bool OpenDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tabs_->tabBar() && event->type() == QEvent::Shortcut &&
        static_cast<QShortcutEvent*>(event)->key() == QKeySequence::mnemonic(tabs_->tabText(0))) {
        sharedAccessKey();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void OpenDialog::sharedAccessKey()
{
    // As a Windows dialog does with an access key two controls share: the
    // first press shows the Browse tab and focuses the tabs, the next moves
    // on to the button, and the one after that back to the tabs.
    QTabBar* bar = tabs_->tabBar();
    if (tabs_->currentIndex() == 0 && bar->hasFocus()) {
        browseButton_->setFocus(Qt::ShortcutFocusReason);
    } else {
        tabs_->setCurrentIndex(0);
        bar->setFocus(Qt::ShortcutFocusReason);
    }
}

void OpenDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The frame is known only once the window is on screen; the outer
    // height counts it.
    applyTabSizes();
}

void OpenDialog::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The window manager tells the frame only after the window is on screen,
    // and moves the window when it does: the outer height is set again then,
    // so that the first showing already has it.
    if (isVisible() && height() != wantedHeight()) applyTabSizes();
}

void OpenDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closedByUser();
}

} // namespace zarnu
