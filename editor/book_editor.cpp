/*
 * Builds the fixed-size window that lists a book's entries and edits one of them in ten fields,
 * and keeps it in step with the session. Clicks and typed text go to the session, and its four
 * signals come back to update the caption, the list and the fields, so the widgets hold no book
 * data of their own. Entry files go around the session: they are written from the fields and read
 * back into them. The constructor only subscribes, so refresh() has to run once to take over the
 * state that already exists. Closing the window ends the subscriptions for good.
 */
#include "editor/book_editor.hpp"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include "controls/device_pixels.hpp"
#include "controls/list_box_view.hpp"
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "core/field_file.hpp"
#include "controls/field_validator.hpp"
#include "controls/twips.hpp"
#include "controls/window_behaviour.hpp"

namespace zarnu {

// The base class is not called, so the whole frame is drawn here. With a font 16 pixels high in a
// frame 200 high, line is 8 and the rectangle is 191 high, which puts its top edge through the
// middle of the caption and its bottom edge on the last pixel row, 199.
void ClickableFrame::paintEvent(QPaintEvent*)
{
    // The caption sits on the frame's line, as a framed group is drawn.
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int line = metrics.height() / 2;
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(QRect(0, line, width() - 1, height() - line - 1));
    const QString caption = title();
    if (caption.isEmpty()) return;
    // The box is four pixels wider than the text, two to spare on each side. It is filled with the
    // window colour after the border is drawn, which breaks the line behind the caption; in the
    // other order the line would run through the text.
    const QRect text(8, 0, metrics.horizontalAdvance(caption) + 4, metrics.height());
    painter.fillRect(text, palette().color(QPalette::Window));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(text, Qt::AlignCenter, caption);
}

void ClickableFrame::mousePressEvent(QMouseEvent* event)
{
    QGroupBox::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) emit areaClicked(event->position().toPoint());
}

namespace {

// Both rectangles are left, top, width and height in twips, measured from the frame's corner.
struct FieldLayout {
    const char* label;
    QRect labelRect;
    QRect fieldRect;
};

// The order of the rows is the order of Entry::fields: the same index picks the caption, the input
// field and the stored value, and index 0 is the name shown in the list. Moving a row here alone
// would put values under the wrong captions.
const std::array<FieldLayout, kEntryFields>& fieldLayouts()
{
    static const std::array<FieldLayout, kEntryFields> layouts = per_field<FieldLayout>({
        {"Name:", {120, 270, 705, 285}, {120, 480, 2685, 285}},
        {"Home Phone:", {120, 930, 1215, 285}, {120, 1140, 1215, 285}},
        {"Mobile Phone:", {120, 1500, 1215, 285}, {120, 1710, 1215, 285}},
        {"Work Phone:", {120, 2070, 1365, 285}, {120, 2280, 1215, 285}},
        {"Other:", {120, 2640, 1365, 285}, {120, 2850, 1215, 285}},
        {"Home Fax:", {120, 3420, 1365, 285}, {120, 3630, 1215, 285}},
        {"Work Fax:", {120, 3960, 1365, 285}, {120, 4170, 1215, 285}},
        {"Home E-Mail", {120, 4740, 1365, 285}, {120, 4950, 1215, 285}},
        {"Work E-Mail", {120, 5310, 1365, 285}, {120, 5520, 1215, 285}},
        {"Misc / Notes:", {150, 5940, 1185, 225}, {150, 6150, 2715, 765}},
    });
    return layouts;
}

constexpr const char* kEntryFilter = "Phone Book Entries (.qdn)|*.qdn*";

QRect px(const QRect& t) { return twipsRect(t.x(), t.y(), t.width(), t.height()); }

} // namespace

BookEditor::BookEditor(BookSession& session, MessageBox& messages, FileDialogs& fileDialogs, TextStore& store,
                       FieldSplitter& splitter)
    : session_(session), messages_(messages), store_(store), splitter_(splitter), fileDialogs_(fileDialogs)
{
    setUpForm(this, "Form2", QString::fromLatin1(kFreshEditorCaption));
    setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // An accepted close then only hides the window and the object lives on, so whoever handles
    // closedByUser still has a valid editor to dispose of.
    setAttribute(Qt::WA_DeleteOnClose, false);

    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("clientArea"));
    // Positions below are in twips within this area. The frame, for one, ends at 4230 + 2925 =
    // 7155 across and 210 + 7005 = 7215 down, just inside it.
    content_->setFixedSize(twips(7200), twips(7245));
    setWidget(content_);

    names_ = std::make_unique<ListBox>(content_);
    names_->widget()->setObjectName(QStringLiteral("List1"));
    names_->widget()->setAccessibleName(QStringLiteral("Entries")); // no label of its own to name it
    names_->widget()->setGeometry(twipsRect(30, 120, 2955, 5715));
    names_->Click = [this] { session_.selectEntry(names_->ListIndex()); };

    frame_ = new ClickableFrame(QStringLiteral("Add New"), content_);
    frame_->setObjectName(QStringLiteral("Frame1"));
    frame_->setGeometry(twipsRect(4230, 210, 2925, 7005));
    connect(frame_, &ClickableFrame::areaClicked, this, &BookEditor::frameClicked);
    keep_on_whole_pixels(content_);
    keep_on_whole_pixels(frame_);

    // One validator serves all ten fields. It governs typing only: QLineEdit does not validate
    // what setText puts in, so stored values and values from a file appear as they are.
    auto* validator = new FieldValidator(this);
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        const FieldLayout& l = fieldLayouts()[k];
        auto* label = new QLabel(QString::fromLatin1(l.label), frame_);
        label->setObjectName(QStringLiteral("Label%1").arg(k + 1));
        label->setGeometry(px(l.labelRect));
        auto* field = new QLineEdit(frame_);
        // The numbers run one apart: index 0 is Label1 with Text2, index 9 is Label10 with Text11.
        field->setObjectName(QStringLiteral("Text%1").arg(k + 2));
        field->setGeometry(px(l.fieldRect));
        field->setValidator(validator);
        label->setBuddy(field);
        fields_[k] = field;
    }

    // All buttons share one column in the frame. It starts at 1560, clear of the narrow fields
    // that end at 120 + 1215 = 1335, and ends at 2835, within the frame's 2925.
    auto button = [this](const char* name, const char* caption, int left, int top, int height) {
        auto* b = new QPushButton(QString::fromLatin1(caption), frame_);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(twipsRect(left, top, 1275, height));
        b->setAutoDefault(false);
        return b;
    };
    // This caption lasts only until applyState() puts in the session's own.
    addButton_ = button("Command1", "< Add", 1560, 1140, 285);
    saveEntryButton_ = button("Command2", "Save As Entry", 1560, 1560, 285);
    openEntryButton_ = button("Command3", "Open Entry", 1560, 1980, 285);
    infoButton_ = button("Command5", "File Information", 1560, 2400, 285);
    closeButton_ = button("Command4", "Close Phone Book", 1560, 3000, 525);
    connect(addButton_, &QPushButton::clicked, this, &BookEditor::addOrReplaceEntry);
    connect(saveEntryButton_, &QPushButton::clicked, this, &BookEditor::saveAsEntry);
    connect(openEntryButton_, &QPushButton::clicked, this, &BookEditor::openEntry);
    // This asks the session directly and does not close the window: the editor goes when the
    // session's state says it is no longer visible, and closedByUser is not emitted.
    connect(closeButton_, &QPushButton::clicked, this, [this] { session_.closeBook(); });
    connect(infoButton_, &QPushButton::clicked, this, &BookEditor::showFileInformation);

    // Focus order: the list, the fields, then the buttons.
    QWidget* previous = names_->widget();
    // Each call places one widget after another, so the chain has to be built from front to back,
    // with previous as its end.
    for (QLineEdit* f : fields_) {
        setTabOrder(previous, f);
        previous = f;
    }
    // Close Phone Book comes before File Information here, although it stands below it on screen.
    for (QWidget* b : {static_cast<QWidget*>(addButton_), static_cast<QWidget*>(saveEntryButton_),
                       static_cast<QWidget*>(openEntryButton_), static_cast<QWidget*>(closeButton_),
                       static_cast<QWidget*>(infoButton_)}) {
        setTabOrder(previous, b);
        previous = b;
    }
    press_focused_button_on_enter(this);

    // The lambdas use this window's widgets. connections_ is the last member declared, so it is
    // destroyed first, before the list they reach.
    connections_.push_back(session_.stateChanged.connect([this] { applyState(); }));
    connections_.push_back(session_.tableChanged.connect([this](TableChange c) { followTable(c); }));
    connections_.push_back(session_.entryShown.connect([this](int row) { showEntry(row); }));
    connections_.push_back(session_.fieldsCleared.connect([this] { clearFields(); }));
}

BookEditor::~BookEditor() = default;

// The list is filled before applyState() may show the window. The field texts are not touched
// here; they come with entryShown.
void BookEditor::refresh()
{
    followTable({});
    applyState();
}

void BookEditor::showEvent(QShowEvent* event)
{
    QMdiSubWindow::showEvent(event);
    // The client area is fixed; the frame and title bar come around it.
    const QMargins m = contentsMargins();
    // With a content area of 480 by 483 pixels and margins of 4 at the sides and bottom and 30 on
    // top, the window becomes 488 by 517.
    setFixedSize(content_->width() + m.left() + m.right(), content_->height() + m.top() + m.bottom());
}

// Can run any number of times: show, raise and hide happen only when the visibility really
// differs, so a later change of state does not pull an open editor in front of other windows.
void BookEditor::applyState()
{
    const ScreenState s = session_.screen();
    setWindowTitle(QString::fromStdString(s.editorCaption));
    frame_->setTitle(QString::fromStdString(s.frameCaption));
    addButton_->setText(QString::fromStdString(s.addButtonCaption));
    addButton_->setEnabled(s.fieldsEnabled);
    openEntryButton_->setEnabled(s.openEntryEnabled);
    for (QLineEdit* f : fields_) f->setEnabled(s.fieldsEnabled);
    if (s.editorVisible && !isVisible()) {
        show();
        raise();
    } else if (!s.editorVisible && isVisible()) {
        hide();
    }
}

void BookEditor::frameClicked(QPoint at)
{
    // A click on the frame's own area, or on a field it holds disabled.
    const bool wasShowing = !fields_[0]->isEnabled();
    // The test on the next line relies on applyState() having run within this call, through
    // stateChanged. Focus moves only when the fields went from disabled to enabled; otherwise it
    // stays where it was.
    session_.addNewMode();
    if (!wasShowing || !fields_[0]->isEnabled()) return;
    // The fields have come to life under the pointer: the one clicked takes
    // the keys that follow, or Name when the click was beside them.
    QLineEdit* target = fields_[0];
    // childAt gives the innermost widget, so a part inside a field counts as that field. A caption
    // or a button matches none and leaves Name as the target.
    if (QWidget* hit = frame_->childAt(at))
        for (QLineEdit* f : fields_)
            if (f == hit || f->isAncestorOf(hit)) target = f;
    target->setFocus(Qt::MouseFocusReason);
}

// Keeps list row i equal to table row i. The table has already changed when this runs: an inserted
// or changed name is read from it, while a removed row is gone and only its number is used.
// Removing row 1 of three moves the third name to row 1, as in the table.
void BookEditor::followTable(TableChange change)
{
    // One row added, removed or replaced changes one row of the list, at
    // the same cost whatever the book's size.
    const EntryTable& entries = session_.entries();
    auto name = [&](int row) { return entries[static_cast<std::size_t>(row)].fields[0]; };
    switch (change.kind) {
    case TableChange::Kind::Reset: {
        std::vector<std::string> names;
        names.reserve(entries.size());
        for (const Entry& e : entries) names.push_back(e.fields[0]);
        names_->setRows(names);
        break;
    }
    case TableChange::Kind::Inserted: names_->AddItem(name(change.row), change.row); break;
    case TableChange::Kind::Removed:
        // No row is selected while the list shrinks; the session's row is set after the switch.
        names_->setListIndexQuietly(-1);
        names_->RemoveItem(change.row);
        break;
    case TableChange::Kind::Changed:
        names_->SetItemText(change.row, name(change.row));
        break;
    }
    names_->setListIndexQuietly(session_.selectedRow());
}

// A row outside the table empties all ten fields: with three entries, row 2 is shown, while 3 or
// -1 leaves blanks.
void BookEditor::showEntry(int row)
{
    names_->setListIndexQuietly(row);
    const auto& entries = session_.entries();
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        const bool has = row >= 0 && row < static_cast<int>(entries.size());
        fields_[k]->setText(has ? QString::fromStdString(entries[static_cast<std::size_t>(row)].fields[k]) : QString());
    }
}

void BookEditor::clearFields()
{
    for (QLineEdit* f : fields_) f->clear();
}

// Takes the texts on screen, not the selected table row, so unsaved edits are included.
Entry BookEditor::typedEntry() const
{
    Entry e;
    for (std::size_t k = 0; k < fields_.size(); ++k) e.fields[k] = fields_[k]->text().toStdString();
    return e;
}

void BookEditor::addOrReplaceEntry()
{
    // The session decides between adding and replacing. The stored values are written after the
    // call, so they stand over whatever its signals put in the fields meanwhile. Without a result
    // the typed text is left alone.
    if (const auto stored = session_.addOrReplaceEntry(typedEntry())) {
        // The fields keep what was added, "(None Entered)" included.
        for (std::size_t k = 0; k < fields_.size(); ++k)
            fields_[k]->setText(QString::fromStdString(stored->fields[k]));
    }
}

void BookEditor::saveAsEntry()
{
    const auto chosen = choose_file(fileDialogs_, FileDialogKind::Save, kEntryFilter);
    if (!chosen) return;
    std::string path = chosen->name;
    // "ann" becomes "ann.qdn", while "ann.qdn" stays as it is.
    if (!path.ends_with(".qdn")) path += ".qdn";
    // An entry of a locked book is its owner's alone, as the book is.
    const WrittenFile written = write_field_file(store_, path, entry_fields(typedEntry()), Cipher::Shift,
                                                 session_.header().Password.empty() ? Readers::Anyone
                                                                                    : Readers::OwnerOnly);
    (void)tell_write_problem(messages_, written,
                             {"This entry is too long to be read again, so it was not saved.",
                              "The entry could not be saved."});
}

// Fills the fields only; the book changes when the user adds the entry. The cipher has to be the
// one saveAsEntry() writes with.
void BookEditor::openEntry()
{
    const auto chosen = choose_file(fileDialogs_, FileDialogKind::Open, kEntryFilter);
    if (!chosen) return;
    const FieldFile file = read_field_file(store_, chosen->name, Cipher::Shift, splitter_);
    // An unreadable file changes nothing, as a cancel does; an empty one
    // says so.
    if (file.problem == ReadProblem::Unsplittable) splitter_.tell(file.splitError);
    else tell_cipher_problem(messages_, file.problem);
    const auto& elements = file.fields;
    // The count check also protects the loop below, which indexes the ten fields by the number of
    // elements in the file.
    if (!file.ok() || !is_entry_element_count(elements.size())) return;
    // With nine elements the notes field keeps what it held.
    for (std::size_t k = 0; k < elements.size(); ++k) fields_[k]->setText(QString::fromStdString(elements[k]));
}

void BookEditor::showFileInformation()
{
    const BookHeader& b = session_.header();
    messages_.show({"Phone Book Name: " + b.BookName + "      User Name: " + b.UserName + "      Date Created: " +
                        b.DateCreated + "      Time Created: " + b.TimeCreated,
                    kAppTitle, MsgIcon::Information, MsgButtons::Ok});
}

// The book is closed while the subscriptions still work, so a refused close leaves an editor that
// goes on following the session.
void BookEditor::closeEvent(QCloseEvent* event)
{
    // A failed save keeps the book: the window stays.
    if (!session_.closeBook()) {
        event->ignore();
        return;
    }
    event->accept();
    // Dropped before the session is told, so that nothing it signals from here on can update or
    // show this window again.
    connections_.clear();
    session_.editorDiscarded();
    // Comes last, because the receiver may dispose of the editor.
    emit closedByUser();
}

} // namespace zarnu
