#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "contacts/card_lines.hpp"
#include "contacts/detail.hpp"
#include "contacts/vcard_property.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts::detail {

namespace {

class VcardReader {
public:
    // Lines are taken one at a time from the text, never all at once, so
    // that a huge file costs no memory beyond itself.
    VcardReader(std::string_view text, std::size_t max, const ContactSink* sink, const std::string& told)
        : text_(text), lines_(text), max_(max), sink_(sink), told_(lower(trim(told)))
    {
        fileCharset_ = declared_charset(text_.substr(0, kSample));
    }

    static bool takes(const std::string& name) { return prop_of(name).has_value(); }

    Reading read(bool beganAlready)
    {
        Reading out;
        int depth = 0;
        std::optional<Contact> card;
        bool v21 = false;
        std::size_t cardNo = 0;
        struct Parent {
            Contact card;
            bool v21;
            std::string charset;
            std::vector<std::string> pending;
            std::size_t pendingBytes;
        };
        std::vector<Parent> parents; // the cards a card began inside
        auto begin = [&] {
            // The cards begun and not yet ended count too.
            if (cards_ + parents.size() >= max_) too_many(max_);
            cardCharset_.clear();
            pending_.clear();
            pendingBytes_ = 0;
            card.emplace();
            card->where = "card " + std::to_string(++cardNo);
            v21 = false;
        };
        if (beganAlready) {
            depth = 1;
            begin();
            out.notices.push_back("the file does not start with BEGIN:VCARD; it was read as vCard, its first card "
                                  "from the first line");
        }
        CardLine line;
        bool agentNext = false; // the last line an AGENT whose card follows
        const auto resume = [&] {
            Parent& back = parents.back();
            card.emplace(std::move(back.card));
            v21 = back.v21;
            cardCharset_ = std::move(back.charset);
            pending_ = std::move(back.pending);
            pendingBytes_ = back.pendingBytes;
            parents.pop_back();
        };
        while (lines_.next(line)) {
            const std::string& raw = line.logical;
            const bool cut = line.cut;
            if (trim(raw).empty()) continue;
            try {
                // A line cut before its colon would otherwise pass for no property.
                if (cut && raw.find(':') == std::string::npos)
                    throw TooWide{"a property line passes " + std::to_string(kMaxLogicalLine >> 20) +
                                  " MiB before its value"};
                const Property p = parse_property(raw);
                // The file's last line, in a card it ends inside, and ending
                // mid-line or on a soft line break: the cut fell in it.
                const bool endsCard = p.name == "END" && lower(trim(p.value)) == "vcard";
                if (!lines_.more() && depth == 1 && card && !endsCard &&
                    (unterminated() || (raw.back() == '=' && is_quoted_printable_line(raw)))) {
                    out.notices.push_back(named(*card) + ": its last line (" + p.name +
                                          ") was cut short by the end of the file and left out");
                    continue;
                }
                if (p.name == "BEGIN" && lower(trim(p.value)) == "vcard") {
                    // A card inside a card without an AGENT line before it
                    // (a card whose END was lost, or a writer that nests
                    // them) is a contact of its own; its parent goes on
                    // after its END.
                    if (depth == 1 && card && !agentNext && parents.size() < kMaxNesting) {
                        const std::string parent = named(*card);
                        parents.push_back({std::move(*card), v21, cardCharset_, std::move(pending_), pendingBytes_});
                        begin();
                        keep_notice(out.notices, out.noticesLeftOut,
                                    card->where + " begins inside " + parent +
                                        ", before its END:VCARD: read as a contact of its own");
                        continue;
                    }
                    if (depth++ > 0) {
                        if (card) left_out(*card, "cards inside cards", "AGENT");
                        continue;
                    }
                    begin();
                    continue;
                }
                agentNext = p.name == "AGENT" && trim(p.value).empty();
                if (p.name == "END" && lower(trim(p.value)) == "vcard") {
                    if (depth == 0) continue;
                    if (--depth == 0 && card) {
                        takePending(*card, v21);
                        finish(out, card, sink_, cards_);
                        if (!parents.empty()) { // back in the card it began in
                            resume();
                            depth = 1;
                        }
                    }
                    continue;
                }
                if (depth != 1 || !card) continue; // outside cards, or inside a nested one
                if (const std::string own = param(p, "charset"); is_other_charset(own)) {
                    if (!is_known_charset(own)) unknownCharsets_.insert(own);
                    else if (cardCharset_.empty()) cardCharset_ = own;
                }
                // 8-bit text that names no character set waits for the end
                // of its card, which may name one on another property (a
                // little of it only: past that it takes what is known now).
                if (cardCharset_.empty() && needs_charset(p) && pendingBytes_ < kMaxPending) {
                    pendingBytes_ += raw.size();
                    pending_.push_back(raw);
                    continue;
                }
                take(*card, p, v21, charsetFor(cardCharset_));
            } catch (const TooWide& wide) {
                const std::string who = card ? card->where + (card->fullName.empty() ? "" : " (" + card->fullName + ")")
                                             : std::string("the file");
                throw ImportError(who + ": " + wide.what + "; nothing was written");
            }
        }
        // Cards the file ends inside: what they hold is kept, and said.
        while (card) {
            out.notices.push_back(named(*card) + ": the file ends before its END:VCARD, perhaps cut short; what "
                                                 "the card holds up to there was taken");
            takePending(*card, v21);
            finish(out, card, sink_, cards_);
            if (parents.empty()) break;
            resume();
        }
        for (const std::string& name : unknownCharsets_)
            out.notices.push_back("CHARSET=" + name + " is no character set this system knows; its values were read "
                                  "as the others were");
        for (const auto& [how, values] : used_)
            out.notices.push_back("8-bit text with no character set of its own read as " + how + " (" +
                                  std::to_string(values) + " value(s))");
        for (const auto& [declared, values] : misdeclared_) {
            std::string name = declared.first;
            for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            std::string line = std::to_string(values) + " value(s) declare CHARSET=";
            line += name;
            line += " but are not ";
            line += name;
            line += ": read as ";
            line += declared.second;
            out.notices.push_back(std::move(line));
        }
        return out;
    }

private:
    bool unterminated() const { return !text_.empty() && text_.back() != '\n' && text_.back() != '\r'; }

    static std::string named(const Contact& card)
    {
        return card.where + (card.fullName.empty() ? "" : " (" + card.fullName + ")");
    }

    static constexpr std::size_t kMaxNesting = 8;
    static constexpr std::size_t kSample = std::size_t{1} << 20;   // what the file's charset is told from
    static constexpr std::size_t kMaxPending = std::size_t{256} << 10;

    static bool is_other_charset(const std::string& charset)
    {
        return !charset.empty() && charset != "utf-8" && charset != "utf8" && charset != "us-ascii" &&
               charset != "ascii";
    }

    // The first character set a property of the file names, other than
    // UTF-8 and ASCII.
    static std::string declared_charset(std::string_view sample)
    {
        const std::string text = lower(sample);
        for (std::size_t at = text.find("charset="); at != std::string::npos; at = text.find("charset=", at + 8)) {
            const auto end = text.find_first_of(";:,\r\n\"", at + 8);
            std::string name = trim(text.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8));
            if (is_other_charset(name) && is_known_charset(name)) return name;
        }
        return {};
    }

    // Whether the property's value is 8-bit text that names no character
    // set of its own.
    static bool needs_charset(const Property& p)
    {
        if (!param(p, "charset").empty()) return false;
        const std::string encoding = param(p, "encoding");
        if (encoding == "base64" || encoding == "b") return false;
        if (encoding == "quoted-printable") return !is_valid_utf8(decode_quoted_printable(p.value));
        return !is_valid_utf8(p.value);
    }

    // For 8-bit text that names no character set: the one --encoding
    // names, else its card's, else the file's, else the one its text plainly
    // is, else Windows-1252, the book's own. Each use is counted for the
    // summary.
    struct Charset {
        std::string name;
        std::string* how;
    };
    Charset charsetFor(const std::string& card)
    {
        if (!told_.empty()) return {told_, &(howTold_ = told_ + " (as --encoding says)")};
        if (!card.empty()) return {card, &(howCard_ = card + " (as another property of its card declares)")};
        if (!fileCharset_.empty())
            return {fileCharset_, &(howFile_ = fileCharset_ + " (as another card of the file declares)")};
        if (!detected_) {
            const TextCharset found = told_by_text(text_.substr(0, kSample)).value_or(book_code_page());
            detected_ = found.name;
            howDetected_ = found.said();
        }
        return {*detected_, &howDetected_};
    }

    void takePending(Contact& c, bool v21)
    {
        for (const std::string& line : pending_) take(c, parse_property(line), v21, charsetFor(cardCharset_));
        pending_.clear();
    }

    // A card's address label says again what its address says: kept only
    // for a card that has no address.
    static void finish(Reading& out, std::optional<Contact>& card, const ContactSink* sink, std::size_t& cards)
    {
        // The value a field takes of several of its kind is the one the card
        // prefers, then the first: a program that sorts the lines changes no field.
        const auto preferred = [](const Contact::Value& a, const Contact::Value& b) {
            return (a.preference ? a.preference : 101U) < (b.preference ? b.preference : 101U);
        };
        std::stable_sort(card->phones.begin(), card->phones.end(), preferred);
        std::stable_sort(card->emails.begin(), card->emails.end(), preferred);
        auto& d = card->details;
        const bool address = std::any_of(d.begin(), d.end(), [](const auto& x) { return x.label.ends_with("ddress"); });
        if (address) {
            const auto labels = std::remove_if(d.begin(), d.end(), [&](const auto& x) {
                if (x.label != "Address label") return false;
                left_out(*card, "address labels (the address is kept)", "LABEL");
                return true;
            });
            d.erase(labels, d.end());
        }
        ++cards;
        if (sink) (*sink)(std::move(*card));
        else out.contacts.push_back(std::move(*card));
        card.reset();
    }

    // Bytes that are not UTF-8 are in the property's character set, else in
    // the one `fallback` gives; a file of vCard 2.1 cards may mix several.
    std::string value_of(const Property& p, const std::string& encoding, const Charset& fallback)
    {
        const std::string own = param(p, "charset");
        const auto decode = [&](std::string_view bytes) {
            if (is_valid_utf8(bytes) && (own.empty() || !is_other_charset(own))) return std::string(bytes);
            if (is_other_charset(own))
                if (const auto text = decode_charset(bytes, own)) return *text;
            // A value that says it is UTF-8 (or ASCII) and is not.
            if (!own.empty() && !is_other_charset(own)) ++misdeclared_[{own == "utf8" ? "utf-8" : own, *fallback.how}];
            else ++used_[*fallback.how];
            if (const auto text = decode_charset(bytes, fallback.name)) return *text;
            return from_cp1252(bytes);
        };
        if (encoding == "quoted-printable") return decode(decode_quoted_printable(p.value));
        return decode(p.value);
    }

    enum class Prop { Fn, N, Nickname, Org, Adr, Categories, Detail, Tel, Email, Note };

    // The properties the book takes, found with one look-up.
    static std::optional<Prop> prop_of(const std::string& name)
    {
        static const std::unordered_map<std::string_view, Prop> props = {
            {"FN", Prop::Fn},          {"N", Prop::N},          {"NICKNAME", Prop::Nickname},
            {"ORG", Prop::Org},        {"ADR", Prop::Adr},      {"CATEGORIES", Prop::Categories},
            {"TITLE", Prop::Detail},   {"ROLE", Prop::Detail},  {"BDAY", Prop::Detail},
            {"ANNIVERSARY", Prop::Detail}, {"X-ANNIVERSARY", Prop::Detail}, {"URL", Prop::Detail},
            {"IMPP", Prop::Detail},    {"LABEL", Prop::Detail}, {"TEL", Prop::Tel},
            {"X-CUSTOM1", Prop::Detail}, {"X-CUSTOM2", Prop::Detail}, {"X-CUSTOM3", Prop::Detail},
            {"X-CUSTOM4", Prop::Detail},
            {"EMAIL", Prop::Email},    {"NOTE", Prop::Note}};
        const auto it = props.find(name);
        if (it == props.end()) return std::nullopt;
        return it->second;
    }

    void take(Contact& c, const Property& p, bool& v21, const Charset& fallback)
    {
        if (p.name == "VERSION") {
            v21 = trim(p.value) == "2.1";
            return;
        }
        const std::string encoding = param(p, "encoding");
        const bool binary = encoding == "base64" || encoding == "b";
        const std::optional<Prop> prop = prop_of(p.name);
        if (binary || !prop) {
            const char* kind = kind_left_out(p.name);
            left_out(c, binary && std::string_view(kind) == "other properties" ? "binary values" : kind, p.name);
            return;
        }
        const std::string raw = value_of(p, encoding, fallback);
        const auto text = [&] { return trim(unescape(raw, v21)); };
        const std::size_t phones = c.phones.size(), emails = c.emails.size();
        takeValue(c, p, *prop, raw, text, v21);
        if (c.phones.size() > phones) c.phones.back().preference = preference(p);
        if (c.emails.size() > emails) c.emails.back().preference = preference(p);
    }

    // PREF=1 (4.0) is the first of its kind, PREF=2 the next; a bare PREF
    // type (2.1's TEL;CELL;PREF, 3.0's TYPE=CELL,PREF) is PREF=1.
    static unsigned preference(const Property& p)
    {
        const std::string n = param(p, "pref");
        if (!n.empty() && n.size() <= 3 && std::all_of(n.begin(), n.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            return std::clamp(static_cast<unsigned>(std::stoul(n)), 1U, 100U);
        return has_type(p, "pref") ? 1 : 0;
    }

    template <typename Text>
    void takeValue(Contact& c, const Property& p, Prop prop, const std::string& raw, const Text& text, bool v21)
    {
        switch (prop) {
        case Prop::Fn:
            c.fullName = text();
            c.nameless = c.fullName.empty() && param(p, "x-zarnu-field") == "name";
            break;
        case Prop::N: {
            const auto parts = split_structured(raw, ';');
            auto part = [&](std::size_t k) {
                return k < parts.size() ? trim(unescape(parts[k], v21, true)) : std::string();
            };
            c.family = part(0);
            c.given = part(1);
            c.middle = part(2);
            c.prefix = part(3);
            c.suffix = part(4);
            break;
        }
        case Prop::Nickname:
            if (c.nickname.empty()) c.nickname = trim(unescape(split_structured(raw, ',')[0], v21, true));
            add_detail(c, "Nickname", joined_parts(raw, ',', v21));
            break;
        case Prop::Org:
            if (c.organisation.empty()) c.organisation = trim(unescape(split_structured(raw, ';')[0], v21, true));
            add_detail(c, "Organisation", joined_parts(raw, ';', v21));
            break;
        case Prop::Adr: add_detail(c, address_label(p), joined_parts(raw, ';', v21)); break;
        case Prop::Categories: add_detail(c, "Categories", joined_parts(raw, ',', v21)); break;
        case Prop::Detail:
            add_detail(c, p.name == "URL" && has_type(p, "work") ? "Work web page" : detail_label(p.name), text());
            break;
        case Prop::Tel: {
            std::string v = text();
            if (starts_with_ci(v, "tel:")) v = v.substr(4);
            if (v.empty()) return;
            Kind k = Kind::Other;
            if (has_type(p, "fax")) k = has_type(p, "work") ? Kind::WorkFax : Kind::HomeFax;
            else if (has_type(p, "cell") || has_type(p, "mobile") || has_type(p, "iphone")) k = Kind::Mobile;
            else if (has_type(p, "work")) k = Kind::Work;
            else if (has_type(p, "home")) k = Kind::Home;
            add_value(c, c.phones, {k, v, type_label(p, "phone")});
            break;
        }
        case Prop::Email: {
            std::string v = text();
            if (starts_with_ci(v, "mailto:")) v = v.substr(7);
            if (v.empty()) return;
            const Kind k = has_type(p, "work") ? Kind::Work : has_type(p, "home") ? Kind::Home : Kind::Other;
            // The book's own export says which address was in Other.
            add_value(c, c.emails, {k, v, type_label(p, "e-mail"), param(p, "x-zarnu-field") == "other"});
            break;
        }
        case Prop::Note: {
            const std::string v = unescape(raw, v21);
            if (!trim(v).empty()) {
                hold(c, v.size());
                c.notes.push_back(v);
            }
            break;
        }
        }
    }

    std::string_view text_;
    CardLines lines_;
    std::size_t max_;
    const ContactSink* sink_;
    std::size_t cards_ = 0; // finished so far
    std::string told_, fileCharset_, cardCharset_;
    std::optional<std::string> detected_;
    std::string howTold_, howCard_, howFile_, howDetected_;
    std::vector<std::string> pending_;
    std::set<std::string> unknownCharsets_;
    std::size_t pendingBytes_ = 0;
    std::map<std::string, std::size_t> used_; // how 8-bit text was read, and how often
    // Values whose declared character set (UTF-8) their bytes are not: the
    // set declared and how they were read, and how often.
    std::map<std::pair<std::string, std::string>, std::size_t> misdeclared_;
};

std::string_view first_line(std::string_view text)
{
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    const auto end = text.find_first_of("\r\n", start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

} // namespace

// Both look at the start of the first line alone: it may be a whole file long.
bool looks_like_vcard(std::string_view text)
{
    std::string line = lower(trim(first_line(text).substr(0, 128)));
    // A group before the property ("home.begin:vcard") is still a vCard's.
    if (const auto dot = line.find('.'); dot != std::string::npos && dot < line.find(':') &&
                                         std::all_of(line.begin(), line.begin() + static_cast<long>(dot), [](char c) {
                                             return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
                                         }))
        line.erase(0, dot + 1);
    return line == "begin:vcard";
}

bool looks_like_damaged_vcard(std::string_view text)
{
    Property p;
    try {
        p = parse_property(first_line(text).substr(0, 4096));
    } catch (const TooWide&) {
        return false; // no card's property is that wide
    }
    static const std::array<const char*, 8> starts = {"VERSION", "FN", "N", "TEL", "EMAIL", "ADR", "ORG", "NOTE"};
    if (std::none_of(starts.begin(), starts.end(), [&](const char* s) { return p.name == s; })) return false;
    // The end of a card, in any case, on a line of its own.
    for (std::size_t at = text.find(':'); at != std::string_view::npos; at = text.find(':', at + 1)) {
        const auto line = text.find_last_of("\r\n", at); // a line ends in LF, CR LF or CR alone
        const std::string_view before = text.substr(line == std::string_view::npos ? 0 : line + 1,
                                                    at - (line == std::string_view::npos ? 0 : line + 1));
        if (lower(trim(before)) == "end" && lower(trim(first_line(text.substr(at + 1)))) == "vcard") return true;
    }
    return false;
}

bool is_taken_property(const std::string& name) { return VcardReader::takes(name); }

Reading read_vcard(std::string_view text, std::size_t maxEntries, const ContactSink* sink, const std::string& charset)
{
    const bool damaged = !looks_like_vcard(text) && looks_like_damaged_vcard(text);
    return VcardReader(text, maxEntries, sink, charset).read(damaged);
}

} // namespace zarnu::contacts::detail
