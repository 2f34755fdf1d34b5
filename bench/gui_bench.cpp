// The windows offscreen, with the largest books: opening into the editor,
// saving, removing entries, and the start of the program.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <filesystem>

#include <QAction>
#include "controls/list_box_view.hpp"
#include <QPushButton>

#include "app/main_window.hpp"
#include "app/window_owner.hpp"
#include "core/book.hpp"
#include "core/cipher.hpp"
#include "core/split.hpp"
#include "dialogs/open_dialog.hpp"
#include "editor/book_editor.hpp"
#include "platform/rich_text_box.hpp"

using namespace zarnu;

namespace {

// Answers No to each request at once, so a benchmark never waits on a message box.
class NoMessages : public MessageBox {
public:
    MsgAnswer show(const MessageRequest&) override { return MsgAnswer::No; }
};
// Returns no path from either dialog, so code that asks for one goes on at once with nothing
// chosen.
class NoDialogs : public FileDialogs {
public:
    std::optional<std::string> open(const std::string&) override { return std::nullopt; }
    std::optional<std::string> save(const std::string&) override { return std::nullopt; }
};

struct World {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "zarnu-gui-bench";
    NoMessages messages;
    NoDialogs dialogs;
    FileRegistry registry{(dir / "hive.reg").string()};
    Services services{messages, dialogs, registry, dir.string(), [] {}, nullptr};
    World() { std::filesystem::create_directories(dir); }
};

// Built on the first call and then shared by the benchmarks, so the folder and the registry carry
// over from one to the next.
World& world()
{
    static World w;
    return w;
}

// 0: the most entries a book can hold (empty fields); 1: editor-sized entries.
std::string writeLargest(int kind)
{
    BookHeader h{"Big", "Ann", "", "22/12/2026", "10:11:12"};
    EntryTable entries;
    // Grown one entry at a time while the text still reads back; the texts
    // are ASCII, so bytes are characters.
    std::size_t length = header_text(h).size();
    for (;;) {
        Entry e;
        if (kind == 1)
            e.fields = {"Name " + std::to_string(entries.size()), "01632 960001", "07700 900001", kNoneEntered,
                        kNoneEntered, kNoneEntered, kNoneEntered, "someone@example.org", kNoneEntered, kNoneEntered};
        // Each field costs its own length and one separator, so an entry of empty fields still
        // takes one character a field.
        std::size_t added = 0;
        for (const auto& f : e.fields) added += 1 + f.size();
        // An entry whose last field is empty already leaves a separator at the end of the text;
        // any other needs room for one more to close it.
        const bool endsInSeparator = e.fields.back().empty();
        // Tested before the entry is pushed, so the one that would bring the text to 32767 is left
        // out and the total ends at 32766 or less.
        if (length + added + (endsInSeparator ? 0 : 1) >= 32767) break;
        length += added;
        entries.push_back(e);
    }
    const std::string plain = book_text(h, entries);
    // The sum above is checked against the program's own limit on the finished text: better no
    // figures than figures for a book that does not read back.
    if (!fits_split_limit(plain)) std::abort();
    std::string ciphered;
    encipher(plain, ciphered);
    RichTextBox box;
    box.SetText(ciphered);
    // One file for each kind, written again by every benchmark that asks for it, so no run starts
    // from a book another one saved over.
    const std::string path = (world().dir / (kind ? "editor.qdl" : "empty.qdl")).string();
    box.SaveFile(path);
    return path;
}

// Goes through the menu action, the path field and the button as a user would. The strings are
// object names and must match those the windows give their widgets. The callers run
// `owner.start()` first.
void openInto(WindowOwner& owner, const std::string& path)
{
    owner.mainWindow().findChild<QAction*>(QStringLiteral("open"))->trigger();
    owner.openDialog().findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QString::fromStdString(path));
    owner.openDialog().findChild<QPushButton*>(QStringLiteral("Command1"))->click();
}

// Read from the list widget and not from the session, so the counter shows what reached the
// window.
int shownEntries(WindowOwner& owner)
{
    return owner.editor().findChild<zarnu::ListBoxView*>(QStringLiteral("List1"))->count();
}

// Writing the file and starting the program stay outside the timed loop. From the second pass on,
// the book is opened over the one already loaded.
void BM_open_largest(benchmark::State& state)
{
    const std::string path = writeLargest(static_cast<int>(state.range(0)));
    WindowOwner owner(world().services);
    owner.start();
    for (auto _ : state) openInto(owner, path);
    state.counters["entries"] = shownEntries(owner);
}

// The book is opened once, off the clock, and nothing edits it between passes, so each pass saves
// the same entries.
void BM_save_largest(benchmark::State& state)
{
    const std::string path = writeLargest(static_cast<int>(state.range(0)));
    WindowOwner owner(world().services);
    owner.start();
    openInto(owner, path);
    QAction* save = owner.mainWindow().findChild<QAction*>(QStringLiteral("save"));
    for (auto _ : state) save->trigger();
    state.counters["entries"] = shownEntries(owner);
}

// The second argument picks the entry: 0 the first, anything else the last. The first argument is
// the kind of book.
void BM_remove_entry(benchmark::State& state)
{
    const bool first = state.range(1) == 0;
    const std::string path = writeLargest(static_cast<int>(state.range(0)));
    WindowOwner owner(world().services);
    owner.start();
    for (auto _ : state) {
        // A removal shrinks the book, so it is opened afresh with the clock stopped and each timed
        // removal starts from the full table.
        state.PauseTiming();
        openInto(owner, path);
        BookSession& session = owner.session();
        session.selectEntry(first ? 0 : static_cast<int>(session.entries().size()) - 1);
        state.ResumeTiming();
        session.removeEntry();
    }
}

// "< Add" in Add New mode: one row more in the table and the name list.
void BM_add_entry(benchmark::State& state)
{
    const std::string path = writeLargest(static_cast<int>(state.range(0)));
    WindowOwner owner(world().services);
    owner.start();
    openInto(owner, path);
    BookSession& session = owner.session();
    Entry typed;
    typed.fields[0] = "Added";
    for (auto _ : state) {
        session.addOrReplaceEntry(typed);
        // Undone off the clock: the row just added is the last, so it is selected and removed, and
        // Add New mode is set again. The next pass then adds to a table of the same size.
        state.PauseTiming();
        session.selectEntry(static_cast<int>(session.entries().size()) - 1);
        session.removeEntry();
        session.addNewMode();
        state.ResumeTiming();
    }
    state.counters["entries"] = shownEntries(owner);
}

void BM_start(benchmark::State& state)
{
    // Once, before the loop, so the first start does not find a file left by an earlier benchmark;
    // a file that is not there is no error.
    std::filesystem::remove(world().dir / "reg.qds");
    for (auto _ : state) {
        // Made and destroyed within the pass, so the time takes in closing down as well as
        // starting.
        WindowOwner owner(world().services);
        owner.start();
        // Delivers the events the start has queued, so their work is counted in this pass.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(owner.mainWindow().isVisible());
    }
}

} // namespace

BENCHMARK(BM_open_largest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_largest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// A set count of iterations for these two: each costs microseconds against
// the milliseconds of opening the book again between them, so a run to a
// least time took minutes a repetition.
BENCHMARK(BM_remove_entry)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_add_entry)->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_start)->Unit(benchmark::kMillisecond);

// The platform is set before QApplication is constructed, because the constructor is what loads
// it. The application must in turn exist before any benchmark makes a widget, which is why main is
// written out here.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
