/*
 * Decodes an RTF document to UTF-8 in one forward pass. The main loop splits the input into
 * braces, backslash controls and plain bytes, while a stack of groups holds the settings that a
 * closing brace must undo. Font table words fill a map from font number to code page, which later
 * decides how the body's bytes are decoded. Characters reach the output only while the innermost
 * group is body text, and damage or an unreadable character set ends the read with ReadError. The
 * result is moved out at the end, so a Reader serves for one run.
 */
#include "platform/rtf.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/cp1252.hpp"
#include "core/utf8.hpp"

namespace zarnu::rtf {
namespace {

// Code pages this reader decodes. Text in any other code page is refused
// rather than misread.
constexpr int kCp1252 = 1252;
constexpr int kCpSymbol = 42;

// An unknown charset gives -1, which put_byte treats like any code page it has no table for: ASCII
// bytes pass and the rest are refused. The result must not be -2, which in a Group means that no
// font was chosen.
int charset_to_codepage(long charset, int document_cp)
{
    switch (charset) {
    case 0: return kCp1252;
    case 1: return document_cp; // DEFAULT_CHARSET
    case 2: return kCpSymbol;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return -1;
    }
}

// Only Body yields text. FontTable is the \fonttbl group itself and FontEntry a group inside it;
// both only collect code pages. Skip drops its content, nested groups included.
enum class Dest { Body, FontTable, FontEntry, Skip };

struct Group {
    Dest dest = Dest::Body;
    long uc = 1;
    int codepage = -2; // -2: the document's
    bool ignorable_pending = false; // saw \* as the group's first token
    bool first_token = true;
};

// Consulted only for the first word of a group. A field's instruction is listed but its result,
// \fldrslt, is not, so the visible part of a field stays in the text.
bool is_skipped_destination(std::string_view w)
{
    static constexpr std::array<std::string_view, 52> kNames = {
        "colortbl", "stylesheet", "info", "pict", "object", "header", "footer",
        "headerl", "headerr", "headerf", "footerl", "footerr", "footerf",
        "footnote", "fldinst", "listtable", "listoverridetable", "revtbl",
        "rsidtbl", "generator", "xmlnstbl", "mmathPr", "themedata",
        "colorschememapping", "latentstyles", "datastore", "filetbl",
        "userprops", "docvar", "bkmkstart", "bkmkend", "pntext", "pntxta",
        "pntxtb", "listtext", "nonshppict", "shp", "shpinst", "sp", "sn", "sv",
        "template", "annotation", "atnid", "atnauthor", "comment", "objdata",
        "result", "xe", "tc", "private", "pgdsctbl",
    };
    for (auto n : kNames)
        if (n == w) return true;
    return false;
}

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}

    std::string run()
    {
        if (in_.size() > kMaxDocumentBytes) throw ReadError("The file is too large to be a phone book");
        std::size_t i = 0;
        while (i < in_.size() && (in_[i] == ' ' || in_[i] == '\r' || in_[i] == '\n' || in_[i] == '\t')) ++i;
        // This also settles that the loop starts on '{', so a group is open from its first step
        // until the outermost one closes.
        if (in_.substr(i, 5) != "{\\rtf") throw ReadError("The file is not an RTF document");
        pos_ = i;
        bool ended = false;
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                // Fallback units never reach across a brace, so a count left over must not swallow
                // text beyond it.
                end_skip_units();
                open_group();
            } else if (c == '}') {
                ++pos_;
                end_skip_units();
                // Whatever follows the outermost closing brace is left unread.
                if (close_group()) { ended = true; break; }
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n' || c == '\0') {
                ++pos_;
            } else if (!stack_.empty() && top().dest == Dest::Body && skip_units_ == 0 && c != '\t') {
                // A tab must not go this way: text_run stops at one without moving, and the loop
                // would never end.
                text_run();
            } else {
                ++pos_;
                byte_text(static_cast<unsigned char>(c));
            }
        }
        if (!ended) throw ReadError("The RTF document is truncated (unbalanced groups)");
        // The paragraph mark that closes a document is not part of its text. It is dropped only
        // when nothing was written after it, and only once: a\par\par} gives "a" and one line
        // break.
        if (last_par_end_ && *last_par_end_ == out_.size()) out_.resize(out_.size() - 2);
        return std::move(out_);
    }

private:
    Group& top() { return stack_.back(); }

    void open_group()
    {
        if (stack_.size() >= kMaxGroupDepth) throw ReadError("The RTF document nests too deeply");
        Group g = stack_.empty() ? Group{} : top();
        // The two flags describe a place within a group, not formatting, so the copy starts them
        // afresh.
        g.ignorable_pending = false;
        g.first_token = true;
        // Deeper groups inside an entry stay FontEntry through the copy.
        if (g.dest == Dest::FontTable) g.dest = Dest::FontEntry;
        stack_.push_back(g);
    }

    // True when the outermost group closed: the document ends there.
    bool close_group()
    {
        if (stack_.empty()) return true;
        stack_.pop_back();
        return stack_.empty();
    }

    void end_skip_units() { skip_units_ = 0; }

    bool in_skip_units()
    {
        if (skip_units_ > 0) { --skip_units_; return true; }
        return false;
    }

    int current_codepage()
    {
        const int cp = top().codepage;
        if (cp != -2) return cp;
        // No \f yet (or \plain): the default font's, else the document's,
        // looked up again only once the fonts or the document's code page
        // change (a book's every separator is a \' escape).
        if (!default_cp_) {
            const auto deff = fonts_.find(default_font_);
            default_cp_ = deff == fonts_.end() ? document_cp_ : deff->second;
        }
        return *default_cp_;
    }

    void put_char(char32_t cp)
    {
        if (stack_.empty() || top().dest != Dest::Body) return;
        put(cp);
    }

    // Bytes that cannot be decoded with certainty end the read instead of becoming wrong letters.
    // In the symbol code page that includes ASCII.
    void put_byte(unsigned char b)
    {
        if (stack_.empty() || top().dest != Dest::Body) return;
        const int cp = current_codepage();
        if (cp == kCp1252) { put(cp1252::to_unicode(b)); return; }
        // ASCII reads the same in every code page but the symbol one.
        if (b < 0x80 && cp != kCpSymbol) { put(b); return; }
        throw ReadError("The RTF document uses a character set this program cannot read");
    }

    void byte_text(unsigned char b)
    {
        if (stack_.empty()) return;
        // Noted before the skip test, since even a dropped byte means that a following word no
        // longer opens the group.
        note_token();
        if (in_skip_units()) return;
        if (top().dest == Dest::FontEntry || top().dest == Dest::FontTable) {
            // The semicolon ends a font's definition; without the reset, a stray \fcharset after
            // it would change that font. The bytes of the name are dropped.
            if (b == ';') font_def_ = -1;
            return;
        }
        if (b == '\t') { put_char(U'\t'); return; }
        put_byte(b);
    }

    // A run of plain bytes in the body, read as byte_text reads each of
    // them: nothing in it changes the group, its code page or a count of
    // units to skip, so they are looked up once for the run.
    // The run goes on over the line breaks the main loop skips and over
    // \'hh escapes, which the body takes as bytes alike (a book's every
    // separator is one).
    void text_run()
    {
        note_token();
        const int cp = current_codepage();
        // Held in locals: the text written may alias any member.
        const std::string_view in = in_;
        std::size_t pos = pos_;
        // The same rules as put_byte, with the code page already at hand; the two must be kept in
        // step.
        const auto take = [&](unsigned char b) {
            if (cp == kCp1252) put(cp1252::to_unicode(b));
            else if (b < 0x80 && cp != kCpSymbol) put(b);
            else {
                pos_ = pos;
                throw ReadError("The RTF document uses a character set this program cannot read");
            }
        };
        while (pos < in.size()) {
            const char c = in[pos];
            if (is_plain(c)) {
                take(static_cast<unsigned char>(c));
                ++pos;
            } else if (c == '\r' || c == '\n' || c == '\0') {
                ++pos;
            } else if (c == '\\' && pos + 3 < in.size() && in[pos + 1] == '\'' && hex(in[pos + 2]) >= 0 &&
                       hex(in[pos + 3]) >= 0) {
                // For example \'e9 gives 14 * 16 + 9 = 233.
                take(static_cast<unsigned char>(hex(in[pos + 2]) * 16 + hex(in[pos + 3])));
                pos += 4;
            } else {
                // A malformed or cut-off \' escape also stops the run here, and symbol() then
                // reports it.
                break;
            }
        }
        pos_ = pos;
    }

    static int hex(char h)
    {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
    }

    static bool is_plain(char c)
    {
        return c != '{' && c != '}' && c != '\\' && c != '\r' && c != '\n' && c != '\0' && c != '\t';
    }

    void note_token()
    {
        if (stack_.empty()) return;
        top().first_token = false;
    }

    void paragraph()
    {
        if (stack_.empty() || top().dest != Dest::Body) return;
        put(U'\r');
        put(U'\n');
        // Lets run() tell whether this break was the last thing written.
        last_par_end_ = out_.size();
    }

    // Reads one control: a symbol, or a word with an optional signed number and one delimiting
    // space. In "\fs17 Hi" the word is fs, the number 17, and the space is swallowed; a second
    // space would be text.
    void control()
    {
        ++pos_; // the backslash
        if (pos_ >= in_.size()) throw ReadError("The RTF document is truncated");
        const char c = in_[pos_];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) { symbol(c); return; }
        const std::size_t start = pos_;
        while (pos_ < in_.size() && ((in_[pos_] >= 'a' && in_[pos_] <= 'z') || (in_[pos_] >= 'A' && in_[pos_] <= 'Z'))) {
            ++pos_;
            if (pos_ - start > kMaxControlWordLetters) throw ReadError("The RTF document holds an invalid control word");
        }
        const std::string_view word = in_.substr(start, pos_ - start);
        std::optional<long> param;
        if (pos_ < in_.size() && (in_[pos_] == '-' || (in_[pos_] >= '0' && in_[pos_] <= '9'))) {
            bool negative = false;
            if (in_[pos_] == '-') { negative = true; ++pos_; }
            long long v = 0;
            bool digits = false;
            while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
                digits = true;
                // Further digits are consumed but ignored, so v stays below 10^13 and cannot
                // overflow before it is cut to 32 bits.
                if (v < 1'000'000'000'000LL) v = v * 10 + (in_[pos_] - '0'); // saturates below
                ++pos_;
            }
            if (v > INT32_MAX) v = INT32_MAX;
            if (digits) param = static_cast<long>(negative ? -v : v);
            else if (negative) param = 0;
        }
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        word_(word, param);
    }

    // Jumps over raw bytes, in which braces and backslashes mean nothing. A count past the end
    // stops at the end, where run() finds the groups unclosed and throws.
    void skip_bin(long n)
    {
        const std::size_t left = in_.size() - pos_;
        const std::size_t count = n <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), left);
        pos_ += count;
    }

    void symbol(char c)
    {
        ++pos_;
        if (c == '\'') {
            if (pos_ + 2 > in_.size()) throw ReadError("The RTF document is truncated");
            const int hi = hex(in_[pos_]), lo = hex(in_[pos_ + 1]);
            // Checked before the destination, so a bad escape is refused even in a skipped group.
            if (hi < 0 || lo < 0) throw ReadError("The RTF document holds an invalid character escape");
            pos_ += 2;
            if (stack_.empty()) return;
            note_token();
            if (in_skip_units()) return;
            if (top().dest == Dest::Body) put_byte(static_cast<unsigned char>(hi * 16 + lo));
            return;
        }
        if (stack_.empty()) return;
        if (c == '*') {
            // Returns without noting a token, so that the word after \* still counts as the
            // group's first.
            if (top().first_token) top().ignorable_pending = true;
            return;
        }
        note_token();
        if (in_skip_units()) return;
        switch (c) {
        case '\\': case '{': case '}':
            if (top().dest == Dest::Body) put_char(static_cast<unsigned char>(c));
            break;
        case '~': put_char(0x00A0); break;
        case '_': put_char(0x2011); break;
        case '-': break; // optional hyphen
        // For a backslash before CR LF, the CR makes the paragraph and the main loop skips the LF,
        // so one break results.
        case '\r': case '\n': paragraph(); break;
        case '\t': put_char(U'\t'); break;
        default: break; // \| \: and others carry no text
        }
    }

    // The order of the tests matters: binary data first, then fallback units, then destinations,
    // and only then words that act on the body.
    void word_(std::string_view w, std::optional<long> param)
    {
        if (stack_.empty()) return;
        Group& g = top();
        const bool first = g.first_token;
        g.first_token = false;

        // Comes before the skip test because its bytes must be jumped in any case; word and data
        // together use one fallback unit.
        if (w == "bin") { // binary data is never text, skipped or not
            skip_bin(param.value_or(0));
            in_skip_units();
            return;
        }
        if (in_skip_units()) return;

        if (first) {
            if (w == "fonttbl") {
                // A font table inside a skipped group stays skipped.
                if (g.dest != Dest::Skip) g.dest = Dest::FontTable;
                return;
            }
            // After \* the group is dropped whatever its word is, \fonttbl excepted.
            if (g.ignorable_pending || is_skipped_destination(w)) { g.dest = Dest::Skip; return; }
        }
        if (g.dest == Dest::Skip) return;

        if (g.dest == Dest::FontTable || g.dest == Dest::FontEntry) {
            // For example \f1\fcharset204 maps font 1 to code page 1251. A \cpg that follows
            // replaces the charset's value.
            if (w == "f" && param) font_def_ = *param;
            else if (w == "fcharset" && param && font_def_ >= 0) fonts_[font_def_] = charset_to_codepage(*param, document_cp_);
            else if (w == "cpg" && param && font_def_ >= 0) fonts_[font_def_] = static_cast<int>(*param);
            default_cp_.reset();
            return;
        }

        if (w == "ansicpg" && param) { document_cp_ = static_cast<int>(*param); default_cp_.reset(); return; }
        if (w == "mac") { document_cp_ = 10000; default_cp_.reset(); return; }
        if (w == "pc") { document_cp_ = 437; default_cp_.reset(); return; }
        if (w == "pca") { document_cp_ = 850; default_cp_.reset(); return; }
        if (w == "uc" && param) { g.uc = *param < 0 ? 0 : *param; return; }
        if (w == "u" && param) { unicode(*param); return; }
        if (w == "f" && param) {
            const auto it = fonts_.find(*param);
            // A font without a recorded code page falls back to the default, as after \plain.
            g.codepage = it == fonts_.end() ? -2 : it->second;
            return;
        }
        if (w == "deff" && param) { default_font_ = *param; default_cp_.reset(); return; }
        if (w == "plain") { g.codepage = -2; return; }
        if (w == "par" || w == "line" || w == "sect" || w == "page" || w == "row") { paragraph(); return; }
        if (w == "tab" || w == "cell") { put_char(U'\t'); return; }
        if (w == "emdash") { put_char(0x2014); return; }
        if (w == "endash") { put_char(0x2013); return; }
        if (w == "bullet") { put_char(0x2022); return; }
        if (w == "lquote") { put_char(0x2018); return; }
        if (w == "rquote") { put_char(0x2019); return; }
        if (w == "ldblquote") { put_char(0x201C); return; }
        if (w == "rdblquote") { put_char(0x201D); return; }
        if (w == "emspace") { put_char(0x2003); return; }
        if (w == "enspace") { put_char(0x2002); return; }
        // Other words, such as \pard or \fs, are formatting and have no effect on the text.
        if (w == "qmspace") { put_char(0x2005); return; }
    }

    void unicode(long n)
    {
        long v = n < 0 ? n + 65536 : n;
        if (v < 0 || v > 0xFFFF) v = 0xFFFD;
        const auto unit = static_cast<char32_t>(v);
        if (top().dest == Dest::Body) {
            // The size test proves that nothing was written since the high half; its fallback
            // units were dropped and do not count.
            if (unit >= 0xDC00 && unit <= 0xDFFF && pending_high_ && pending_at_ == out_.size()) {
                out_.resize(out_.size() - kReplacementBytes); // the U+FFFD put in its place
                append_utf8(out_, 0x10000 + ((*pending_high_ - 0xD800) << 10) + (unit - 0xDC00));
                pending_high_.reset();
            } else if (unit >= 0xD800 && unit <= 0xDBFF) {
                put(0xFFFD); // replaced if its low half follows
                pending_high_ = unit;
                pending_at_ = out_.size();
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                put(0xFFFD);
            } else {
                put(unit);
            }
        }
        skip_units_ = top().uc;
    }

    // Text far beyond what any holder is asked to keep stops the read at
    // once, so that a huge document cannot take memory in proportion.
    void put(char32_t cp)
    {
        // The limit counts characters, not bytes. A joined surrogate pair counts once, as
        // unicode() swaps the placeholder without coming here.
        if (cp < 0x80 && chars_ < kMaxTextChars) {
            ++chars_;
            out_.push_back(static_cast<char>(cp));
            return;
        }
        if (chars_ >= kMaxTextChars) throw ReadError("The text is too long to be a phone book");
        ++chars_;
        append_utf8(out_, cp);
    }

    // A view only: the caller's document must outlive the run.
    std::string_view in_;
    std::size_t pos_ = 0;
    std::vector<Group> stack_;
    std::string out_;      // the text, as UTF-8
    std::size_t chars_ = 0; // its characters
    static constexpr std::size_t kReplacementBytes = 3; // U+FFFD in UTF-8
    std::optional<std::size_t> last_par_end_;
    std::map<long, int> fonts_;
    // The font being defined, or -1 between definitions, when charset words are ignored.
    long font_def_ = -1;
    // No font is stored under -1, so without \deff the lookup ends at the document's code page.
    long default_font_ = -1;
    int document_cp_ = kCp1252;
    std::optional<int> default_cp_; // current_codepage()'s lookup, until the fonts change
    long skip_units_ = 0;
    // A high surrogate waiting for its low half, valid only while out_ still has the size in
    // pending_at_.
    std::optional<char32_t> pending_high_;
    std::size_t pending_at_ = 0;
};

} // namespace

std::string read(std::string_view document)
{
    return Reader(document).run();
}

} // namespace zarnu::rtf
