/*
 * Builds the two-tab window in which a phone book is picked, by path or from a stored list of
 * earlier picks. Both ways end in Command1_Click, which passes control to the main form's Openi; a
 * pick from the list first copies its path into Text1. The list lives in rec.qds as alternating
 * titles and paths. Load reads it into List1 and List2, and recordRecent rewrites it after a
 * browse. Both use Form1's Text1 as working space for loading, deciphering and saving, so whatever
 * that box held is replaced.
 */
#include "dialogs/form4.hpp"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>

#include "app/forms.hpp"
#include "app/mdi_form1.hpp"
#include "core/book.hpp"
#include "core/split.hpp"
#include "dialogs/form1.hpp"
#include "platform/paths.hpp"
#include "platform/qt/twips.hpp"

namespace zarnu {

namespace {
// In twips. The tab height sizes the tab control, while the window height is the outer one, frame
// included.
constexpr int kBrowseTabHeight = 1335, kBrowseWindowHeight = 1835;
constexpr int kRecentTabHeight = 3300, kRecentWindowHeight = 3800;
} // namespace

// A page begins below the tab bar, so a position measured from the tab control's top must move up
// by the bar's height. The size hint supplies that height before any layout has taken place.
QPoint SSTab::pageOffset() const
{
    return {0, tabBar()->sizeHint().height()};
}

Form4::Form4(Forms& forms) : Com1(forms.services().fileDialogs), forms_(forms)
{
    setUpForm(this, "Form4", QStringLiteral("Open..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    resize(twips(4680), twips(3690));

    SSTab1 = new SSTab(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    SSTab1->setGeometry(twipsRect(30, 30, 4575, 3495));
    auto* browse = new QWidget;
    auto* recent = new QWidget;
    SSTab1->addTab(browse, QStringLiteral("&Browse"));
    SSTab1->addTab(recent, QStringLiteral("&Recent"));
    // Taken after both tabs are added, because the tab bar's size hint depends on its tabs.
    const QPoint off = SSTab1->pageOffset();
    auto at = [off](int left, int top, int width, int height) {
        return twipsRect(left, top, width, height).translated(-off);
    };

    Label1 = new QLabel(QStringLiteral("File Path:"), browse);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(at(120, 450, 1515, 255));
    Text1 = new QLineEdit(browse);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(at(120, 660, 4305, 285));
    Label1->setBuddy(Text1);
    auto button = [&at](QWidget* page, const char* name, const char* caption, QRect r) {
        auto* b = new QPushButton(QString::fromLatin1(caption), page);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(at(r.x(), r.y(), r.width(), r.height()));
        b->setAutoDefault(false);
        return b;
    };
    Command1 = button(browse, "Command1", "&OK", {120, 1020, 1485, 255});
    Command2 = button(browse, "Command2", "&Browse", {1710, 1020, 1125, 255});
    Command3 = button(browse, "Command3", "&Cancel", {2940, 1020, 1485, 255});

    // List1 and List2 run in parallel: a title's row in List1 is its path's row in List2. Add to
    // and clear both together, or Command6_Click picks the wrong path.
    List1 = std::make_unique<ListBox>(recent);
    List1->widget()->setObjectName(QStringLiteral("List1"));
    List1->widget()->setGeometry(at(120, 480, 4305, 2400));
    List2 = std::make_unique<ListBox>(ListBox::Hidden{}); // the full paths, never shown
    Command6 = button(recent, "Command6", "&OK", {120, 2940, 1485, 255});
    Command5 = button(recent, "Command5", "&Clear List", {1710, 2940, 1125, 255});
    Command4 = button(recent, "Command4", "&Cancel", {2940, 2940, 1485, 255});

    // Connected only now because adding the first tab already emits currentChanged.
    connect(SSTab1, &QTabWidget::currentChanged, this, &Form4::SSTab1_Click);
    connect(Command1, &QPushButton::clicked, this, &Form4::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form4::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form4::Cancel);
    connect(Command4, &QPushButton::clicked, this, &Form4::Cancel);
    connect(Command5, &QPushButton::clicked, this, &Form4::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &Form4::Command6_Click);
    connect(List1->widget(), &QListWidget::itemDoubleClicked, this, &Form4::List1_DblClick);

    setTabOrder(SSTab1, Text1);
    setTabOrder(Text1, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);
    setTabOrder(Command3, List1->widget());
    setTabOrder(List1->widget(), Command4);
    setTabOrder(Command4, Command5);
    setTabOrder(Command5, Command6);
}

Form4::~Form4() = default;

int Form4::outerHeight() const
{
    return frameGeometry().height();
}

void Form4::SSTab1_Click()
{
    const bool browse = SSTab1->Tab() == 0;
    SSTab1->resize(SSTab1->width(), twips(browse ? kBrowseTabHeight : kRecentTabHeight));
    // resize sets the client area, so the frame is taken off the outer height wanted: a target of
    // 122 pixels with a frame of 30 gives a client height of 92.
    const int frame = frameGeometry().height() - height();
    resize(width(), twips(browse ? kBrowseWindowHeight : kRecentWindowHeight) - frame);
}

void Form4::Load()
{
    SSTab1->SetTab(0);
    SSTab1_Click(); // the Browse sizes, also when the tab was already Browse
    List1->Clear();
    List2->Clear();
    Form1& scratchOwner = forms_.form1();
    try {
        scratchOwner.Text1.LoadFile(program_file(forms_.services().programFolder, "rec.qds"));
    } catch (const StoreError&) {
        // The lists are already cleared, so a file that fails to load shows as an empty Recent
        // tab.
        return;
    }
    if (!scratchOwner.Decrypt()) return;
    split_frm& split = forms_.splitFrm();
    // A failed split leaves nothing, never another file's elements.
    split.SplitFresh(scratchOwner.Text1.Text());
    const int n = split.result_lst.ListCount();
    // Starting at -1 makes the first step land on row 0. With four elements, rows 0 and 1 give the
    // first title and path, rows 2 and 3 the second.
    split.result_lst.SetListIndex(-1);
    // Integer division drops an unpaired last element: five elements give two pairs.
    for (int p = 1; p <= n / 2; ++p) {
        split.result_lst.SetListIndex(split.result_lst.ListIndex() + 1);
        List1->AddItem(split.result_lst.Text());
        split.result_lst.SetListIndex(split.result_lst.ListIndex() + 1);
        List2->AddItem(split.result_lst.Text());
    }
}

void Form4::Command1_Click()
{
    forms_.mdiForm1().Openi();
}

// Rereads the stored list, appends the pair at the end as the newest and writes everything back. A
// pair already in the list is added again.
void Form4::recordRecent(const std::string& title, const std::string& path)
{
    // A pair that could not be read back unchanged is not recorded.
    if (!is_storable_field(title) || !is_storable_field(path)) return;
    Form1& scratchOwner = forms_.form1();
    RichTextBox& holder = scratchOwner.Text1;
    const std::string file = program_file(forms_.services().programFolder, "rec.qds");
    std::vector<std::string> elements;
    try {
        holder.LoadFile(file);
        if (scratchOwner.Decrypt() && !holder.Text().empty()) {
            if (auto old = split_fields(holder.Text())) elements = std::move(*old);
        }
    } catch (const StoreError&) {
    }
    elements.push_back(title);
    elements.push_back(path);
    // The oldest pairs go first when the list would grow too long to read.
    std::string text = join_fields(elements);
    // Two elements go at a time to keep titles and paths in step. The newest pair is never dropped
    // here; if it is too long by itself, the file stays as it was.
    while (elements.size() > 2 && !fits_split_limit(text)) {
        elements.erase(elements.begin(), elements.begin() + 2);
        text = join_fields(elements);
    }
    if (!fits_split_limit(text)) return;
    holder.SetText(text);
    if (!scratchOwner.Encrypt()) return; // never saved plain
    try {
        holder.SaveFile(file);
    } catch (const StoreError&) {
    }
}

// Only the path box and the stored list change; List1 and List2 show the new pair after the next
// Load. When Choose returns false, nothing changes.
void Form4::Command2_Click()
{
    if (!Com1.Choose(CommonDialog::Kind::Open, "Phone Books (.qdl)|*.qdl")) return;
    Text1->setText(QString::fromStdString(Com1.FileName()));
    recordRecent(Com1.FileTitle(), Com1.FileName());
}

void Form4::Command6_Click()
{
    const int row = List1->ListIndex();
    if (row < 0) return;
    List2->SetListIndex(row);
    Text1->setText(QString::fromStdString(List2->Text()));
    Command1_Click();
}

void Form4::List1_DblClick()
{
    if (List1->ListIndex() >= 0 && !List1->Text().empty()) Command6_Click();
}

void Form4::Command5_Click()
{
    RichTextBox& holder = forms_.form1().Text1;
    holder.SetText("");
    try {
        holder.SaveFile(program_file(forms_.services().programFolder, "rec.qds"));
    } catch (const StoreError&) {
        // The rows on show stay when the emptied list could not be saved.
        return;
    }
    Load();
    // Load switches to the Browse tab, so the user is brought back to Recent.
    SSTab1->SetTab(1);
}

void Form4::Cancel()
{
    // Hiding keeps the form and the typed path, whereas the close box goes through closeEvent,
    // which hands the form to discard.
    hide();
}

void Form4::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The frame is known only once the window is on screen; the outer
    // height counts it.
    SSTab1_Click();
}

void Form4::closeEvent(QCloseEvent* event)
{
    event->accept();
    forms_.discard(this);
}

} // namespace zarnu
