#pragma once
// The editor's mode, as a value: which of its five modes the editor is in,
// and whether the Edit menu is wanted. Each mode fixes the frame's caption,
// the first button's caption and whether the fields take input; the
// transitions are pure, so the legal combinations are the ones below.
namespace zarnu {

class EditorMode {
public:
    enum class Kind {
        AddNew,             // "Add New", "< Add", the fields take input
        AddNewWithOk,       // Edit Entry from Add New: "Add New", "OK", the fields take input
        DisplayEntry,       // "Display Entry", "< Add", the fields are off
        DisplayEntryWithOk, // editing left by selecting a row: "Display Entry" and "OK" on a disabled button
        Editing,            // Edit Entry on a shown entry: "Display Entry", "OK", the fields take input
    };

    constexpr EditorMode() = default; // a fresh editor: Add New, no Edit menu
    constexpr EditorMode(Kind kind, bool editMenu) : kind_(kind), editMenu_(editMenu) {}

    constexpr Kind kind() const { return kind_; }
    constexpr bool editMenu() const { return editMenu_; }
    constexpr bool displayEntry() const
    {
        return kind_ == Kind::DisplayEntry || kind_ == Kind::DisplayEntryWithOk || kind_ == Kind::Editing;
    }
    constexpr bool okCaption() const
    {
        return kind_ == Kind::AddNewWithOk || kind_ == Kind::DisplayEntryWithOk || kind_ == Kind::Editing;
    }
    constexpr bool fieldsEnabled() const
    {
        return kind_ == Kind::AddNew || kind_ == Kind::AddNewWithOk || kind_ == Kind::Editing;
    }

    // A book came on show: the Edit menu is wanted, whatever the mode.
    constexpr EditorMode bookShown() const { return {kind_, true}; }
    // An entry is shown (a row selected, the last one after a save or a
    // removal): the fields go off, "OK" stays if it was there.
    constexpr EditorMode entryShown() const
    {
        return {okCaption() ? Kind::DisplayEntryWithOk : Kind::DisplayEntry, true};
    }
    // A click on the frame: back to Add New, only from Display Entry.
    constexpr EditorMode frameClicked() const
    {
        return kind_ == Kind::DisplayEntry ? EditorMode{Kind::AddNew, false} : *this;
    }
    // Edit > Edit Entry: the fields take input and the button reads "OK".
    constexpr EditorMode editEntry() const
    {
        return {displayEntry() ? Kind::Editing : Kind::AddNewWithOk, editMenu_};
    }
    // "OK" replaced the selected row, which is shown again.
    constexpr EditorMode replaced() const { return {Kind::DisplayEntry, true}; }
    // "OK" with no row to replace: back to Add New, keeping what was typed.
    constexpr EditorMode nothingToReplace() const { return {Kind::AddNew, false}; }

    constexpr bool operator==(const EditorMode&) const = default;

private:
    Kind kind_ = Kind::AddNew;
    bool editMenu_ = false;
};

} // namespace zarnu
