#include "gui_fixture.hpp"


using namespace zarnu;
using namespace zarnu::test;

// Any order of the commands that open, create and close books, and of the
// password prompt's answers, leaves one consistent state: each row runs its
// steps as a user would (a command of a disabled window cannot be given),
// then checks what is on screen and what is on disk.

namespace {

class Interleaving;
using Step = std::function<void(Interleaving&)>;

struct Screen {
    bool editorVisible;
    std::vector<std::string> names;
    std::string caption; // "" when the editor is hidden and its caption does not matter
    bool promptVisible;
    bool mainEnabled;
    bool bookMenus; // Save and Close
    bool editMenu;
};

// What each file holds afterwards: its plain text, or "=" for byte-identical
// to before, or "-" for no such file.
struct Disk {
    std::string family = "=";
    std::string locked = "=";
    std::string created = "-";
};

struct Row {
    const char* name;
    std::vector<Step> steps;
    Screen screen;
    Disk disk;
    int questions = 0; // save questions asked on the way
    int quits = 0;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const BookHeader kCreatedHeader{"Phone Book 1", "Name:", "known", "22/12/2026", "10:11:12"};

class Interleaving : public GuiTest, public ::testing::WithParamInterface<Row> {
public:
    std::string family, locked, created;

    void SetUp() override
    {
        start();
        family = writeBook("family.qdl", kPlainHeader, {makeEntry("A"), makeEntry("B")});
        locked = writeBook("locked.qdl", kLockedHeader, {makeEntry("S")});
        created = folder.file("created.qdl");
    }

    // A menu command, given only when a user could give it.
    void menuCommand(const char* name)
    {
        if (main().isEnabled() && action(name)->isEnabled()) action(name)->trigger();
    }
    void openFromDialog(const std::string& path)
    {
        if (!openDialog().isVisible()) menuCommand("open");
        if (!openDialog().isVisible()) return;
        lineEdit(openDialog(), "Text1")->setText(QString::fromStdString(path));
        click(button(openDialog(), "Command1"));
    }
    void typePassword(const char* password)
    {
        if (!owner->hasPasswordPrompt() || !prompt().isVisible()) return;
        lineEdit(prompt(), "Text1")->setText(QString::fromLatin1(password));
        click(button(prompt(), "Command1"));
    }
    bool editorUsable() { return owner->hasEditor() && editor().isVisible() && main().isEnabled(); }
};

Step open(const char* which)
{
    return [which](Interleaving& t) {
        t.openFromDialog(std::string(which) == "family" ? t.family : t.locked);
    };
}
Step password(const char* typed) { return [typed](Interleaving& t) { t.typePassword(typed); }; }
Step cancelPrompt()
{
    return [](Interleaving& t) {
        if (t.owner->hasPasswordPrompt() && t.prompt().isVisible()) t.click(t.button(t.prompt(), "Command2"));
    };
}
Step menu(const char* name) { return [name](Interleaving& t) { t.menuCommand(name); }; }
Step showOpenDialog() { return menu("open"); }
Step newBookOk()
{
    return [](Interleaving& t) {
        if (!t.owner->hasNewBookDialog() || !t.newDialog().isVisible()) return;
        t.lineEdit(t.newDialog(), "Text3")->setText(QStringLiteral("known"));
        t.dialogs.saves = {t.created};
        t.click(t.button(t.newDialog(), "Command1"));
    };
}
Step newBookCancel()
{
    return [](Interleaving& t) {
        if (t.owner->hasNewBookDialog() && t.newDialog().isVisible()) t.click(t.button(t.newDialog(), "Command2"));
    };
}
Step add(const char* name)
{
    return [name](Interleaving& t) {
        if (!t.editorUsable() || !t.editorButton("Command1")->isEnabled()) return;
        t.addEntry({name});
    };
}
Step selectRow(int row)
{
    return [row](Interleaving& t) {
        if (t.editorUsable() && row < t.nameList()->count()) t.clickRow(t.nameList(), row);
    };
}
Step editorButtonStep(const char* name)
{
    return [name](Interleaving& t) {
        if (t.editorUsable() && t.editorButton(name)->isEnabled()) t.click(t.editorButton(name));
    };
}
Step editorCloseBox()
{
    return [](Interleaving& t) {
        if (t.editorUsable()) t.editor().close();
    };
}
Step answer(MsgAnswer a)
{
    return [a](Interleaving& t) { t.messages.answers.push_back(a); };
}
Step closeMainWindow()
{
    return [](Interleaving& t) { t.main().close(); };
}

std::string plainBook(const BookHeader& h, const EntryTable& e) { return book_text(h, e); }

TEST_P(Interleaving, LeavesOneConsistentState)
{
    const Row& row = GetParam();
    const std::string familyBefore = bytes(family), lockedBefore = bytes(locked);
    for (const Step& step : row.steps) step(*this);

    const Screen& s = row.screen;
    const bool editorVisible = owner->hasEditor() && editor().isVisible();
    EXPECT_EQ(editorVisible, s.editorVisible);
    if (owner->hasEditor()) {
        EXPECT_EQ(column(0), s.names);
        for (int k = 1; k < 10; ++k) EXPECT_EQ(column(k).size(), s.names.size()) << "columns stay aligned";
        if (!s.caption.empty()) {
            EXPECT_EQ(editor().windowTitle().toStdString(), s.caption);
        }
    } else {
        EXPECT_TRUE(s.names.empty());
    }
    EXPECT_EQ(owner->hasPasswordPrompt() && prompt().isVisible(), s.promptVisible);
    EXPECT_EQ(session().pending().has_value(), s.promptVisible) << "a prompt on show is a book waiting";
    EXPECT_EQ(main().isEnabled(), s.mainEnabled);
    EXPECT_EQ(action("save")->isEnabled(), s.bookMenus);
    EXPECT_EQ(action("close")->isEnabled(), s.bookMenus);
    EXPECT_EQ(editMenuVisible(), s.editMenu);
    EXPECT_EQ(quits, row.quits);

    const int questions = static_cast<int>(std::count_if(messages.shown.begin(), messages.shown.end(), [](const auto& m) {
        return m.buttons == MsgButtons::YesNo;
    }));
    EXPECT_EQ(questions, row.questions);

    auto check = [this](const std::string& path, const std::string& before, const std::string& expected) {
        if (expected == "=") {
            EXPECT_EQ(bytes(path), before) << path;
        } else if (expected == "-") {
            EXPECT_FALSE(std::filesystem::exists(path)) << path;
        } else {
            EXPECT_EQ(readPlain(path), expected) << path;
        }
    };
    check(family, familyBefore, row.disk.family);
    check(locked, lockedBefore, row.disk.locked);
    check(created, "", row.disk.created);
}

const std::string kFamilyCaption = "Family Created By Ann";
const std::string kLockedCaption = "Secret Created By Bea";
const std::string kCreatedCaption = "Phone Book 1 Created By Name:";
const std::vector<std::string> kFamilyNames{"A", "B"};

INSTANTIATE_TEST_SUITE_P(Books, Interleaving, ::testing::Values(
    // The locked book's entries never reach a new book whose password the
    // user knows: the new book drops the waiting one and its prompt.
    Row{"new_book_while_a_locked_book_waits",
        {showOpenDialog(), menu("new"), open("locked"), newBookOk(), password("known"), menu("save")},
        {true, {}, kCreatedCaption, false, true, true, true},
        {"=", "=", plainBook(kCreatedHeader, {})}},
    Row{"right_password", {open("locked"), password("s3cret")},
        {true, {"S"}, kLockedCaption, false, true, true, true}, {}},
    Row{"wrong_then_right_password", {open("locked"), password("x"), password("s3cret")},
        {true, {"S"}, kLockedCaption, false, true, true, true}, {}},
    Row{"three_wrong_passwords_close_it", {open("family"), open("locked"), password("x"), password("y"), password("z")},
        {false, {}, "", false, true, false, false}, {}},
    Row{"cancel_after_a_changed_book_asks_nothing_writes_nothing",
        {open("family"), add("C"), open("locked"), answer(MsgAnswer::Yes), cancelPrompt(), menu("close")},
        {false, {}, "", false, true, false, false}, {}},
    // While a book waits, the editor shows the new caption over an empty,
    // disabled list, as opening has always done.
    Row{"waiting_over_a_shown_book", {open("family"), open("locked")},
        {true, {}, kLockedCaption, true, false, true, true}, {}},
    Row{"a_book_without_password_replaces_the_waiting_one", {open("locked"), open("family"), password("s3cret")},
        {true, kFamilyNames, kFamilyCaption, false, true, true, true}, {}},
    Row{"a_failed_open_while_waiting_keeps_the_waiting_book",
        {open("locked"), [](Interleaving& t) { t.openFromDialog(t.folder.file("missing.qdl")); }, password("s3cret")},
        {true, {"S"}, kLockedCaption, false, true, true, true}, {}},
    Row{"save_after_accepting_writes_that_book_alone",
        {open("family"), open("locked"), password("s3cret"), add("T"), menu("save")},
        {true, {"S", "T"}, kLockedCaption, false, true, true, true},
        {"=", plainBook(kLockedHeader, {makeEntry("S"), with_none_entered(Entry{{"T"}})}), "-"}},
    Row{"close_no_then_new_book_asks_nothing_more",
        {open("family"), add("C"), answer(MsgAnswer::No), menu("close"), answer(MsgAnswer::Yes), menu("new"),
         newBookCancel()},
        {false, {}, "", false, true, false, false}, {}, 1},
    Row{"close_yes_saves_the_book_on_show",
        {open("family"), add("C"), answer(MsgAnswer::Yes), editorButtonStep("Command4")},
        {false, {}, "", false, true, false, false},
        {plainBook(kPlainHeader, {makeEntry("A"), makeEntry("B"), with_none_entered(Entry{{"C"}})}), "=", "-"}, 1},
    Row{"editor_close_box_then_open_again", {open("family"), selectRow(0), editorCloseBox(), open("family")},
        {true, kFamilyNames, kFamilyCaption, false, true, true, true}, {}},
    // With a row selected, Edit Entry, Close and New Phone Book, OK has no
    // row to replace: it returns to Add New mode, and adding works.
    Row{"ok_without_a_row_returns_to_add_new",
        {open("family"), selectRow(0), menu("ent"), editorButtonStep("Command4"), menu("new"), newBookOk(),
         editorButtonStep("Command1"), add("X")},
        {true, {"X"}, kCreatedCaption, false, true, true, false}, {"=", "=", plainBook(kCreatedHeader, {})}},
    Row{"remove_the_last_entry_then_edit_and_ok",
        {open("family"), selectRow(0), menu("rem"), menu("rem"), menu("ent"), editorButtonStep("Command1"), add("Y")},
        {true, {"Y"}, kFamilyCaption, false, true, true, false}, {}},
    Row{"closing_the_main_window_with_changes_writes_nothing", {open("family"), add("C"), closeMainWindow()},
        {false, {"A", "B", "C"}, "", false, true, true, true}, {}, 0, 1},
    Row{"closing_the_main_window_while_a_book_waits", {open("locked"), closeMainWindow()},
        {false, {}, "", true, false, false, false}, {}, 0, 1},
    // The book opened while New Phone Book was up is on show: Cancel keeps
    // its menus, so that it can be saved and closed.
    Row{"new_book_dialog_cancel_keeps_the_menus_of_a_book_opened_meanwhile",
        {showOpenDialog(), menu("new"), open("family"), newBookCancel()},
        {true, kFamilyNames, kFamilyCaption, false, true, true, true}, {}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST_F(GuiTest, OkWithoutARowLeavesTheTypedFieldsInAddNewMode)
{
    start();
    openBook(writeBook("family.qdl", kPlainHeader, {makeEntry("A")}));
    clickRow(nameList(), 0);
    action("rem")->trigger();
    action("ent")->trigger();
    field(0)->setText("typed");
    click(editorButton("Command1"));
    EXPECT_EQ(frame()->title(), QStringLiteral("Add New"));
    EXPECT_EQ(editorButton("Command1")->text(), QStringLiteral("< Add"));
    EXPECT_TRUE(field(0)->isEnabled());
    EXPECT_EQ(field(0)->text(), QStringLiteral("typed")) << "nothing typed is lost";
    EXPECT_TRUE(editorButton("Command3")->isEnabled());
}

// The real event loop and the real end of the program: closing the main
// window ends it even while the frameless prompt, which refuses to close,
// is on show.
TEST(RealQuit, ClosingTheMainWindowEndsTheEventLoopWhateverIsOnShow)
{
    TempDir folder;
    RecordingMessages messages;
    ScriptedFileDialogs dialogs;
    FileRegistry registry{folder.file("hive/HKEY_CLASSES_ROOT.reg")};
    std::filesystem::create_directories(folder.file("program"));
    Services services{messages, dialogs, registry, folder.file("program"), end_program, nullptr};
    const std::string locked = folder.file("locked.qdl");
    GuiTest::writeText(locked, book_text(kLockedHeader, {makeEntry("S")}));
    const std::string before = GuiTest::bytes(locked);
    {
        WindowOwner owner(services);
        owner.start();
        owner.mainWindow().findChild<QAction*>(QStringLiteral("open"))->trigger();
        owner.openDialog().findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QString::fromStdString(locked));
        owner.openDialog().findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        ASSERT_TRUE(owner.passwordPrompt().isVisible());
        // Queued, so that the close arrives from inside the running loop.
        MainWindow& main = owner.mainWindow();
        QMetaObject::invokeMethod(&main, [&main] { main.close(); }, Qt::QueuedConnection);
        EXPECT_EQ(QApplication::exec(), 0);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GuiTest::bytes(locked), before);
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace
