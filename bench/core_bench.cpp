// Costs of the book data core and the file store at the sizes a book text
// can have: 1K, 8K and 32K characters (32,766 is the most that reads back).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "core/book.hpp"
#include "core/book_session.hpp"
#include "core/cipher.hpp"
#include "core/field_file.hpp"
#include "core/split.hpp"
#include "platform/file_io.hpp"
#include "platform/rich_text_box.hpp"
#include "platform/rtf_text_store.hpp"
#include "platform/rtf.hpp"

using namespace zarnu;

namespace {

// A book text of about `chars` characters made of editor-like entries.
std::string bookOf(std::size_t chars)
{
    BookHeader h{"Family", "Ann", "", "22/12/2026", "10:11:12"};
    EntryTable entries;
    std::string text = header_text(h);
    while (true) {
        Entry e;
        e.fields = {"Name " + std::to_string(entries.size()), "01632 960001", "07700 900001", kNoneEntered,
                    kNoneEntered, kNoneEntered, kNoneEntered, "someone@example.org", kNoneEntered, kNoneEntered};
        entries.push_back(e);
        // The whole text is built again for each added entry, which is quadratic in its size.
        // sized() keeps the result, and the benchmarks fetch it before their timed loops, so this
        // does not show in the figures.
        const std::string next = book_text(h, entries);
        // Leaves before `text` takes the longer version, so the result is the last one within both
        // limits. If not even one entry fits, the header alone is returned.
        if (next.size() > chars || !fits_split_limit(next)) break;
        text = next;
    }
    return text;
}

const std::string& sized(std::int64_t n)
{
    // References into a std::map stay valid when other keys are added, so a caller may hold one
    // text while further sizes are made. OneText relies on this.
    static std::map<std::int64_t, std::string> cache;
    auto& s = cache[n];
    if (s.empty()) s = bookOf(static_cast<std::size_t>(n));
    return s;
}

void BM_split_text(benchmark::State& state)
{
    const std::string& text = sized(state.range(0));
    for (auto _ : state) {
        // The cached text is const and shared with other benchmarks, so split_text gets a copy.
        // The copy and the new vector are inside the loop and count towards the time.
        std::string copy = text;
        std::vector<std::string> elements;
        std::int16_t count = 0;
        benchmark::DoNotOptimize(split_text(copy, "~", elements, count));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Answers Ok without showing anything, so the splitter can be built without a user interface and a
// run does not stop for an answer.
class NoMessages : public MessageBox {
public:
    MsgAnswer show(const MessageRequest&) override { return MsgAnswer::Ok; }
};

// One text held in memory, so that a read costs its split alone.
class OneText : public TextStore {
public:
    explicit OneText(const std::string& text) : text_(text) {}
    std::string load(const std::string&) override { return text_; }
    void save(const std::string&, const std::string&, Readers) override {}

private:
    // Only a reference is kept, so the string must outlive the store; the cached texts of sized()
    // do.
    const std::string& text_;
};

// A plain field list read as the program reads one, through the splitter.
void BM_FieldSplitter(benchmark::State& state)
{
    NoMessages messages;
    FieldSplitter splitter(messages);
    OneText store(sized(state.range(0)));
    // OneText ignores the name it is given. Its load returns a new string, so one copy of the text
    // is part of the measured time.
    for (auto _ : state) benchmark::DoNotOptimize(read_field_file(store, "text", Cipher::None, splitter));
}

void BM_encipher(benchmark::State& state)
{
    const std::string& text = sized(state.range(0));
    // Declared outside the loop, so that its buffer can be used again and repeated allocation need
    // not weigh on the result.
    std::string out;
    for (auto _ : state) benchmark::DoNotOptimize(encipher(text, out));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_decipher(benchmark::State& state)
{
    std::string ciphered, out;
    // Enciphered once before timing starts; the rate below is counted in ciphered bytes, not in
    // those of the plain text.
    encipher(sized(state.range(0)), ciphered);
    for (auto _ : state) benchmark::DoNotOptimize(decipher(ciphered, out));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ciphered.size()));
}

// A book's text split and taken apart, as the program reads one.
std::optional<ParsedBook> parsed(const std::string& text)
{
    // Text that cannot be split yields nullopt here, just as elements that do not form a book do.
    const auto elements = split_fields(text);
    return elements ? parse_book_elements(*elements) : std::nullopt;
}

void BM_parse_book_text(benchmark::State& state)
{
    const std::string& text = sized(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(parsed(text));
}

void BM_book_text(benchmark::State& state)
{
    // Parsed ahead of the loop, so that only the joining is timed. The loop dereferences the
    // result unchecked and so needs a text that parses, as one made by bookOf is meant to.
    const auto book = parsed(sized(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(book_text(book->header, book->entries));
}

// The common input of the RTF and file benchmarks, so that their times can be set against one
// another.
std::string largestCiphered()
{
    std::string ciphered;
    encipher(sized(32766), ciphered);
    return ciphered;
}

void BM_rtf_write_largest(benchmark::State& state)
{
    const std::string text = largestCiphered();
    for (auto _ : state) benchmark::DoNotOptimize(rtf::write(text));
    // Writes once more after timing, only to learn the output's length: the rate is in bytes of
    // RTF, not of text.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rtf::write(text).size()));
}

void BM_rtf_read_largest(benchmark::State& state)
{
    const std::string doc = rtf::write(largestCiphered());
    for (auto _ : state) benchmark::DoNotOptimize(rtf::read(doc));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

std::string benchFile(const char* name)
{
    static const std::filesystem::path dir = [] {
        const auto d = std::filesystem::temp_directory_path() / "zarnu-core-bench";
        std::filesystem::create_directories(d);
        return d;
    }();
    return (dir / name).string();
}

void BM_SaveFile_largest(benchmark::State& state)
{
    RichTextBox box;
    box.SetText(largestCiphered());
    const std::string path = benchFile("zarnu-bench.qdl");
    // Each pass after the first replaces an existing file, so the usual figure is that of saving
    // over an earlier book.
    for (auto _ : state) box.SaveFile(path);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_LoadFile_largest(benchmark::State& state)
{
    RichTextBox box;
    box.SetText(largestCiphered());
    const std::string path = benchFile("zarnu-bench.qdl");
    // Writes its own file first, so this benchmark also works when a filter leaves the saving one
    // out.
    box.SaveFile(path);
    for (auto _ : state) box.LoadFile(path);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

// The floor: the same bytes written atomically and read back, no RTF.
void BM_plain_copy_largest(benchmark::State& state)
{
    const std::string doc = rtf::write(largestCiphered());
    const std::string path = benchFile("zarnu-bench.bin");
    // One pass is a write and a read together, so compare it with the sum of the save and load
    // times, not with either alone.
    for (auto _ : state) {
        write_file_atomically(path, doc);
        benchmark::DoNotOptimize(read_file(path, doc.size() + 1));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}


// The window program's Save of a large book, 3,000 entries, through the
// session and the program's store on this machine's disk: one that another
// program changed meanwhile (2,700 of its entries given a value, or taken
// back), merged; one nothing changed; and the floor of each, a plain atomic
// write of the bytes that Save writes.
struct SaveWorld {
    BookHeader header{"Big", "Ann", "", "22/12/2026", "10:11:12"};
    std::string path = benchFile("zarnu-bench-save.qdl");
    EntryTable plain, changed;
    NoMessages messages;
    FieldSplitter splitter{messages};
    RtfTextStore store;
    BookSession session{store, messages, splitter};

    SaveWorld()
    {
        for (std::size_t i = 0; i < 3000; ++i) {
            Entry e;
            plain.push_back(e);
            if (i % 10 != 0) e.fields[1 + i % 9] = std::string(1, static_cast<char>('a' + i % 26));
            changed.push_back(e);
        }
        write(plain);
        if (!session.openBook(path)) throw std::runtime_error("the bench book does not open");
    }
    // As another program writes the book: the file replaced.
    void write(const EntryTable& entries)
    {
        if (!write_book_file(store, path, header, entries).ok()) throw std::runtime_error("the bench book is not written");
    }
    // The file's bytes with `entries` in it, as a Save writes them.
    std::string bytesOf(const EntryTable& entries)
    {
        write(entries);
        return read_file(path, std::size_t{1} << 20);
    }
};

// The same entries in any order: a merge keeps this side's rows first, and
// every entry of this book has the same (empty) name.
bool sameEntries(EntryTable a, EntryTable b)
{
    const auto byFields = [](const Entry& x, const Entry& y) { return x.fields < y.fields; };
    std::sort(a.begin(), a.end(), byFields);
    std::sort(b.begin(), b.end(), byFields);
    return a == b;
}

// Each Save finds the other program's version and merges it in, so the
// saves write the changed book and the plain one in turn.
void BM_save_merged(benchmark::State& state)
{
    SaveWorld w;
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        flip = !flip;
        w.write(flip ? w.changed : w.plain);
        state.ResumeTiming();
        if (!w.session.saveBook()) state.SkipWithError("the save failed");
    }
    if (!sameEntries(w.session.entries(), flip ? w.changed : w.plain)) state.SkipWithError("the save merged wrongly");
}

void BM_save_unchanged(benchmark::State& state)
{
    SaveWorld w;
    for (auto _ : state)
        if (!w.session.saveBook()) state.SkipWithError("the save failed");
}

// The floors: the bytes each Save writes, written atomically to the same
// file; the merged Save's in the same turn.
void BM_save_floor(benchmark::State& state)
{
    SaveWorld w;
    const std::string docs[] = {w.bytesOf(w.plain), w.bytesOf(w.changed)};
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        write_file_atomically(w.path, docs[flip ? 1 : 0]);
    }
}

void BM_save_unchanged_floor(benchmark::State& state)
{
    SaveWorld w;
    const std::string doc = w.bytesOf(w.plain);
    for (auto _ : state) write_file_atomically(w.path, doc);
}

} // namespace

#define SIZES Arg(1024)->Arg(8192)->Arg(32766)
BENCHMARK(BM_split_text)->SIZES;
BENCHMARK(BM_FieldSplitter)->SIZES;
BENCHMARK(BM_encipher)->SIZES;
BENCHMARK(BM_decipher)->SIZES;
BENCHMARK(BM_parse_book_text)->SIZES;
BENCHMARK(BM_book_text)->SIZES;
BENCHMARK(BM_rtf_write_largest);
BENCHMARK(BM_rtf_read_largest);
BENCHMARK(BM_SaveFile_largest);
BENCHMARK(BM_LoadFile_largest);
BENCHMARK(BM_plain_copy_largest);
BENCHMARK(BM_save_merged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_unchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_unchanged_floor)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
