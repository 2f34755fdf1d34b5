// The windows offscreen, with the largest books: opening into the editor,
// saving (which walks every row through List1_Click), removing entries, and
// the start of the program.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <filesystem>

#include "app/forms.hpp"
#include "app/mdi_form1.hpp"
#include "core/book.hpp"
#include "core/cipher.hpp"
#include "core/split.hpp"
#include "dialogs/form4.hpp"
#include "editor/form2.hpp"
#include "platform/rich_text_box.hpp"

using namespace zarnu;

namespace {

class NoMessages : public MessageBox {
public:
    MsgAnswer show(const MessageRequest&) override { return MsgAnswer::No; }
};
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
        std::size_t added = 0;
        for (const auto& f : e.fields) added += 1 + f.size();
        const bool endsInSeparator = e.fields.back().empty();
        if (length + added + (endsInSeparator ? 0 : 1) >= 32767) break;
        length += added;
        entries.push_back(e);
    }
    const std::string plain = book_text(h, entries);
    if (!fits_split_limit(plain)) std::abort();
    std::string ciphered;
    encipher(plain, ciphered);
    RichTextBox box;
    box.SetText(ciphered);
    const std::string path = (world().dir / (kind ? "editor.qdl" : "empty.qdl")).string();
    box.SaveFile(path);
    return path;
}

void openInto(Forms& forms, const std::string& path)
{
    forms.mdiForm1().openAction()->trigger();
    forms.form4().Text1->setText(QString::fromStdString(path));
    forms.form4().Command1_Click();
}

void BM_Openi_largest(benchmark::State& state)
{
    const std::string path = writeLargest(static_cast<int>(state.range(0)));
    Forms forms(world().services);
    forms.start();
    for (auto _ : state) openInto(forms, path);
    state.counters["entries"] = forms.form2().List1().ListCount();
}

void BM_save_Click_largest(benchmark::State& state)
{
    const std::string path = writeLargest(static_cast<int>(state.range(0)));
    Forms forms(world().services);
    forms.start();
    openInto(forms, path);
    for (auto _ : state) benchmark::DoNotOptimize(forms.mdiForm1().save_Click());
    state.counters["entries"] = forms.form2().List1().ListCount();
}

void BM_remove_entry(benchmark::State& state)
{
    const bool first = state.range(1) == 0;
    const std::string path = writeLargest(static_cast<int>(state.range(0)));
    Forms forms(world().services);
    forms.start();
    for (auto _ : state) {
        state.PauseTiming();
        openInto(forms, path);
        Form2& editor = forms.form2();
        editor.List1().SetListIndex(first ? 0 : editor.List1().ListCount() - 1);
        state.ResumeTiming();
        editor.rem_Click();
    }
}

void BM_start(benchmark::State& state)
{
    std::filesystem::remove(world().dir / "reg.qds");
    for (auto _ : state) {
        Forms forms(world().services);
        forms.start();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(forms.mdiForm1().isVisible());
    }
}

} // namespace

BENCHMARK(BM_Openi_largest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_Click_largest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_remove_entry)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_start)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
