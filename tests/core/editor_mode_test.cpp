// The editor's modes and every transition between them, as a table.
#include <gtest/gtest.h>

#include "core/editor_mode.hpp"
#include "../support/test_names.hpp"

using namespace zarnu;

namespace {

using K = EditorMode::Kind;

// What a mode looks like from outside: the frame's caption, the button's caption and whether the
// fields are enabled.
struct Shown {
    const char* frame;
    const char* button;
    bool fields;
};

// Turns the three predicates into the captions, so the rows below can be read as the screen would
// look.
Shown shown(const EditorMode& m)
{
    return {m.displayEntry() ? "Display Entry" : "Add New", m.okCaption() ? "OK" : "< Add", m.fieldsEnabled()};
}

TEST(EditorMode, EachModeShowsItsCaptionsAndFields)
{
    // The last two rows have the same captions and differ only in the fields, so the captions
    // alone do not identify a mode.
    const struct {
        K kind;
        Shown expected;
    } rows[] = {
        {K::AddNew, {"Add New", "< Add", true}},
        {K::AddNewWithOk, {"Add New", "OK", true}},
        {K::DisplayEntry, {"Display Entry", "< Add", false}},
        {K::DisplayEntryWithOk, {"Display Entry", "OK", false}}, // the kept quirk
        {K::Editing, {"Display Entry", "OK", true}},
    };
    for (const auto& r : rows) {
        // The flag is true throughout, so the rows differ in their kind alone.
        const Shown s = shown(EditorMode(r.kind, true));
        // The captions are C strings, so they are compared by content; EXPECT_EQ would compare the
        // pointers.
        EXPECT_STREQ(s.frame, r.expected.frame) << static_cast<int>(r.kind);
        EXPECT_STREQ(s.button, r.expected.button) << static_cast<int>(r.kind);
        EXPECT_EQ(s.fields, r.expected.fields) << static_cast<int>(r.kind);
    }
    EXPECT_EQ(EditorMode(), EditorMode(K::AddNew, false)) << "a fresh editor";
}

// One value for each transition method, so that a table row can hold the step to take.
enum class Step { BookShown, EntryShown, FrameClicked, EditEntry, Replaced, NothingToReplace };

EditorMode apply(const EditorMode& m, Step step)
{
    // There is no default label, so a compiler that warns about switches can point out a step
    // added to the enum but not here.
    switch (step) {
    case Step::BookShown: return m.bookShown();
    case Step::EntryShown: return m.entryShown();
    case Step::FrameClicked: return m.frameClicked();
    case Step::EditEntry: return m.editEntry();
    case Step::Replaced: return m.replaced();
    case Step::NothingToReplace: return m.nothingToReplace();
    }
    // Reached only by a value outside the enum; without it the function would end with no result.
    return m;
}

// Both ends carry the kind and the Edit menu flag, so a row can describe a step that changes only
// the flag, as BookShown does from kAddNew to kAddNewMenu.
struct Transition {
    EditorMode from;
    Step step;
    EditorMode to;
};

class EditorModeTransition : public ::testing::TestWithParam<Transition> {};

// Becomes part of a test's name, where GoogleTest expects letters, digits and underscores.
const char* step_name(Step step)
{
    switch (step) {
    case Step::BookShown: return "BookShown";
    case Step::EntryShown: return "EntryShown";
    case Step::FrameClicked: return "FrameClicked";
    case Step::EditEntry: return "EditEntry";
    case Step::Replaced: return "Replaced";
    case Step::NothingToReplace: return "NothingToReplace";
    }
    return "";
}

// Takes a single step from a given mode, so no case depends on the ones before it.
TEST_P(EditorModeTransition, GoesWhereTheEditorHasAlwaysGone)
{
    EXPECT_EQ(apply(GetParam().from, GetParam().step), GetParam().to);
}

// The second value is the Edit menu flag. The add modes are needed with it off and on, while the
// display and editing modes start with it on.
const EditorMode kAddNew{K::AddNew, false}, kAddNewMenu{K::AddNew, true}, kAddNewOk{K::AddNewWithOk, false},
    kShow{K::DisplayEntry, true}, kShowOk{K::DisplayEntryWithOk, true}, kEditing{K::Editing, true};

// The flag follows the outcome, not the starting mode: Replaced leads from kAddNewOk, where it is
// off, to kShow, where it is on, and NothingToReplace leads from kEditing to kAddNew with it off.
// Steps recur across rows, so the case names are built from the index as well.
INSTANTIATE_TEST_SUITE_P(
    Table, EditorModeTransition,
    ::testing::Values(
        // a book on show wants the Edit menu, in any mode
        Transition{kAddNew, Step::BookShown, kAddNewMenu}, Transition{kShowOk, Step::BookShown, kShowOk},
        // showing an entry turns the fields off and keeps "OK"
        Transition{kAddNew, Step::EntryShown, kShow}, Transition{kAddNewOk, Step::EntryShown, kShowOk},
        Transition{kShow, Step::EntryShown, kShow}, Transition{kEditing, Step::EntryShown, kShowOk},
        // the frame's click leaves only Display Entry, and drops the Edit menu
        Transition{kShow, Step::FrameClicked, kAddNew}, Transition{kShowOk, Step::FrameClicked, kShowOk},
        Transition{kEditing, Step::FrameClicked, kEditing}, Transition{kAddNewMenu, Step::FrameClicked, kAddNewMenu},
        // Edit Entry: the fields on and "OK", the frame's caption as it was
        Transition{kAddNewMenu, Step::EditEntry, EditorMode{K::AddNewWithOk, true}},
        Transition{kShow, Step::EditEntry, kEditing}, Transition{kShowOk, Step::EditEntry, kEditing},
        // "OK" replaced the row, or had none to replace
        Transition{kEditing, Step::Replaced, kShow}, Transition{kAddNewOk, Step::Replaced, kShow},
        Transition{kEditing, Step::NothingToReplace, kAddNew}, Transition{kAddNewOk, Step::NothingToReplace, kAddNew}),
    [](const auto& info) { return zarnu::test::case_name(info.index, step_name(info.param.step)); });

} // namespace
