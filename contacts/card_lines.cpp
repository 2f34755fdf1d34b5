/*
 * Reads vCard text as logical lines, joining the physical lines that folding, quoted-printable
 * soft breaks and vCard 2.1 backslashes have split. CardLines keeps one physical line read ahead,
 * because only the following line shows whether the current one goes on. Each finished line is
 * passed to `follow`, which tracks the card's nesting and version and so decides whether the
 * backslash rule holds for the lines after it. Raw lines are views into the text given, which must
 * outlive them. The free functions take a logical line apart, or find and rewrite line ends by the
 * same rule the reader uses.
 */
#include "contacts/card_lines.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "contacts/detail.hpp"

namespace zarnu::contacts::detail {

namespace {

// How many bytes the line end at `at` takes: LF, CR LF, CR alone, or CR CR
// LF (a CR LF that a text-mode copy turned into CR CR LF) as one.
std::size_t end_length(std::string_view text, std::size_t at)
{
    // `at` must be on a CR or an LF. The three-byte end is tested before the others, or CR CR LF
    // would read as a CR followed by an empty line.
    if (text[at] == '\n') return 1;
    if (text.substr(at + 1, 2) == "\r\n") return 3;
    if (at + 1 < text.size() && text[at + 1] == '\n') return 2;
    return 1;
}

// The first colon outside double quotes.
std::size_t colon_of(std::string_view logical)
{
    // Each quote flips the state, so a colon in a quoted parameter is passed over; after a quote
    // that is never closed, no colon is found.
    bool quoted = false;
    for (std::size_t i = 0; i < logical.size(); ++i) {
        if (logical[i] == '"') quoted = !quoted;
        else if (logical[i] == ':' && !quoted) return i;
    }
    return std::string_view::npos;
}

std::string upper(std::string_view s)
{
    std::string out(s);
    // The cast to unsigned char is needed: std::toupper is undefined for the negative values that
    // bytes above 127 can have as plain char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Whether a physical line starts a property of vCard's own (or an X- one),
// with or without a group: what a value continued after a backslash never
// does.
bool starts_property(std::string_view line)
{
    static constexpr std::array<std::string_view, 46> kNames = {
        "BEGIN",  "END",         "VERSION", "FN",      "N",        "NICKNAME",  "PHOTO",  "BDAY",
        "ADR",    "LABEL",       "TEL",     "EMAIL",   "MAILER",   "TZ",        "GEO",    "TITLE",
        "ROLE",   "LOGO",        "AGENT",   "ORG",     "NOTE",     "REV",       "SOUND",  "URL",
        "UID",    "KEY",         "CATEGORIES", "PRODID", "SORT-STRING", "CLASS", "IMPP", "ANNIVERSARY",
        "GENDER", "LANG",        "MEMBER",  "RELATED", "CLIENTPIDMAP", "FBURL",  "CALURI", "CALADRURI",
        "XML",    "SOURCE",      "NAME",    "PROFILE", "KIND",     "EXPERTISE"};
    const std::size_t end = line.find_first_of(";:");
    if (end == std::string_view::npos) return false;
    std::string_view name = line.substr(0, end);
    // A group is dropped before the name is looked up: "item1.TEL" is tested as "TEL".
    if (const auto dot = name.find('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    const std::string n = upper(trim(name));
    if (n.rfind("X-", 0) == 0) return true;
    return std::find(kNames.begin(), kNames.end(), n) != kNames.end();
}

bool ends_in_escaping_backslash(std::string_view line)
{
    // Backslashes pair up from the left of the run, so only an odd number leaves one over: one or
    // three at the end continue the line, two are an escaped backslash.
    std::size_t n = 0;
    while (n < line.size() && line[line.size() - 1 - n] == '\\') ++n;
    return n % 2 == 1;
}

} // namespace

// Reads the first line ahead, so that `next` starts with a line in hand.
CardLines::CardLines(std::string_view text, std::size_t limit) : text_(text), limit_(limit)
{
    havePeek_ = physical(peek_, peekRaw_);
}

// `line` comes without its end and `raw` with it, so the raw pieces laid end to end give back the
// whole text. A line end that closes the text is not followed by an empty line.
bool CardLines::physical(std::string_view& line, std::string_view& raw)
{
    if (pos_ >= text_.size()) return false;
    const std::size_t start = pos_;
    const std::size_t end = text_.find_first_of("\r\n", pos_);
    if (end == std::string_view::npos) {
        line = text_.substr(start);
        pos_ = text_.size();
    } else {
        line = text_.substr(start, end - start);
        pos_ = end + end_length(text_, end);
    }
    raw = text_.substr(start, pos_ - start);
    return true;
}

void CardLines::append(CardLine& line, std::string_view more) const
{
    // Cannot go below zero. With a limit of 10 and 8 bytes held, 5 more bring in 2 and mark the
    // line as cut; text that fits exactly does not.
    const std::size_t room = limit_ - std::min(limit_, line.logical.size());
    if (more.size() > room) line.cut = true;
    line.logical.append(more.substr(0, std::min(room, more.size())));
}

bool CardLines::next(CardLine& line)
{
    if (!havePeek_) return false;
    line.raw = peekRaw_;
    line.logical.clear();
    line.cut = false;
    append(line, peek_);
    std::string_view last = peek_; // the physical line read last, whole
    for (;;) {
        // Overwrites the line read ahead, which is why `last` keeps the one before it. Both tests
        // for a line that goes on look at `last`, as the logical line may have lost its end to the
        // limit.
        havePeek_ = physical(peek_, peekRaw_);
        if (!havePeek_) break;
        const bool qp = !last.empty() && last.back() == '=' && is_quoted_printable_line(line.logical);
        // A blank at the start of the next line marks a fold and is dropped when joined. After a
        // soft break it belongs to the value, so it is kept there.
        const bool folded = !peek_.empty() && (peek_.front() == ' ' || peek_.front() == '\t');
        // A 2.1 value whose line ends in a backslash that escapes nothing
        // else goes on at the next line, unless that line is plainly a
        // property of its own (a path that ends in a backslash, say).
        const bool continued = !qp && !folded && v21_ && !peek_.empty() && ends_in_escaping_backslash(last) &&
                               colon_of(line.logical) != std::string_view::npos && !starts_property(peek_);
        if (!qp && !folded && !continued) break;
        // The soft break's "=" and the continuing backslash are no part of
        // the value.
        if ((qp || continued) && !line.cut) line.logical.pop_back();
        append(line, folded && !qp ? peek_.substr(1) : peek_);
        // The next raw piece lies right behind this one in the text, so a longer view covers both
        // without copying.
        line.raw = std::string_view(line.raw.data(), line.raw.size() + peekRaw_.size());
        last = peek_;
    }
    // Only once the line is whole, so a VERSION line affects the lines after it and not its own
    // joining.
    follow(line);
    return true;
}

// Which card the reading is in, and whether it is a 2.1 card, for the
// backslash rule.
void CardLines::follow(const CardLine& line)
{
    const std::string name = property_name(line.logical);
    if (name != "BEGIN" && name != "END" && name != "VERSION") return;
    const std::string value = lower(trim(property_value(line.logical)));
    if (name == "BEGIN" && value == "vcard") {
        // Only an outermost card resets the version. A card nested in another leaves it alone, and
        // its own VERSION is ignored, since the depth is then 2 or more.
        if (depth_++ == 0) v21_ = false;
    } else if (name == "END" && value == "vcard") {
        // An END without a BEGIN leaves the depth at zero.
        if (depth_ > 0) --depth_;
    } else if (name == "VERSION" && depth_ <= 1) {
        v21_ = value == "2.1";
    }
}

// Gives the end of the last physical line in `raw`, or nothing when it has none. The longest end
// is tried first, since CR CR LF also ends in CR LF and in LF.
std::string_view line_end(std::string_view raw)
{
    if (raw.empty() || (raw.back() != '\n' && raw.back() != '\r')) return {};
    if (raw.back() == '\r') return raw.substr(raw.size() - 1);
    if (raw.size() >= 3 && raw.substr(raw.size() - 3) == "\r\r\n") return raw.substr(raw.size() - 3);
    if (raw.size() >= 2 && raw[raw.size() - 2] == '\r') return raw.substr(raw.size() - 2);
    return raw.substr(raw.size() - 1);
}

std::string with_crlf_line_ends(std::string_view card)
{
    std::string out;
    // Some spare room, as each bare LF or CR grows by one byte; a card of very short lines may
    // still make the string grow.
    out.reserve(card.size() + card.size() / 32);
    std::size_t from = 0;
    for (std::size_t at = card.find_first_of("\r\n"); at != std::string_view::npos;) {
        out.append(card.substr(from, at - from));
        out += "\r\n";
        // Moves past the whole end, so CR CR LF becomes one CR LF and not two.
        from = at + end_length(card, at);
        at = card.find_first_of("\r\n", from);
    }
    out.append(card.substr(from));
    return out;
}

// Returns the line end used most in the card, and CR LF when there is none.
std::string card_line_end(std::string_view card)
{
    static constexpr std::array<std::string_view, 4> kEnds = {"\r\n", "\n", "\r", "\r\r\n"};
    std::array<std::size_t, kEnds.size()> count{};
    std::optional<std::size_t> first;
    for (std::size_t at = card.find_first_of("\r\n"); at != std::string_view::npos;) {
        const std::size_t n = end_length(card, at);
        const std::string_view end = card.substr(at, n);
        // end_length yields just these four forms, so the search always finds one and `k` is a
        // valid index.
        const auto k = static_cast<std::size_t>(std::find(kEnds.begin(), kEnds.end(), end) - kEnds.begin());
        ++count[k];
        if (!first) first = k;
        at = card.find_first_of("\r\n", at + n);
    }
    if (!first) return "\r\n";
    // Starts from the first end seen and is replaced only by a higher count, so "a\nb\r\n", with
    // one of each, gives LF.
    std::size_t best = *first;
    for (std::size_t k = 0; k < kEnds.size(); ++k)
        if (count[k] > count[best]) best = k;
    return std::string(kEnds[best]);
}

// Gives the name in upper case without group or parameters: "item1.tel;type=home:5" gives "TEL". A
// line without a colon has no name.
std::string property_name(std::string_view logical)
{
    const std::size_t colon = colon_of(logical);
    if (colon == std::string_view::npos) return {};
    // A line without parameters gives npos from the search or a semicolon inside the value; the
    // smaller of the two places is then the colon.
    std::string_view name = logical.substr(0, std::min(colon, logical.find(';')));
    if (const auto dot = name.find('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    return upper(trim(name));
}

// The result points into `logical` and is valid only as long as that is. An empty value and a
// missing colon look the same here.
std::string_view property_value(std::string_view logical)
{
    const std::size_t colon = colon_of(logical);
    return colon == std::string_view::npos ? std::string_view() : logical.substr(colon + 1);
}

bool is_quoted_printable_line(std::string_view logical)
{
    // Only what stands before the colon is searched, so a value that mentions the encoding does
    // not count. On a joined line the parameters are still at the front, so later soft breaks are
    // recognised too.
    const std::size_t colon = logical.find(':');
    return colon != std::string_view::npos &&
           lower(logical.substr(0, colon)).find("quoted-printable") != std::string::npos;
}

} // namespace zarnu::contacts::detail
