// Greek and Cyrillic in Latin letters by table, for a build without ICU
// (the Windows one): the same letters the ICU transforms give once the book
// has dropped what it cannot store (Greek by UNGEGN, Cyrillic by ISO 9).
#include <map>

#include "contacts/detail.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts::detail {

namespace {

// The range also spans code points that are no letters, such as U+0387; greek_word_letter copies
// those unchanged.
bool is_greek(char32_t c) { return (c >= 0x386 && c <= 0x3CE); }
bool is_upper_greek(char32_t c) { return c >= 0x386 && c <= 0x3AB; }
// The accented capitals stand apart from the plain ones, so they need offsets of their own: U+0388
// + 37 is U+03AD (έ), while U+0391 + 32 is U+03B1 (α).
char32_t greek_lower(char32_t c)
{
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x391 && c <= 0x3AB) return c + 32;
    return c;
}

// Each lower-case Greek letter alone.
const std::map<char32_t, const char*>& greek()
{
    // Holds what a letter gives when no pair applies; greek_word_letter tries the pairs first.
    // Keys are small letters only, so a capital has to pass through greek_lower before the lookup.
    static const std::map<char32_t, const char*> m = {
        {U'α', "a"},  {U'β', "v"},  {U'γ', "g"},  {U'δ', "d"},  {U'ε', "e"},  {U'ζ', "z"},  {U'η', "i"},
        {U'θ', "th"}, {U'ι', "i"},  {U'κ', "k"},  {U'λ', "l"},  {U'μ', "m"},  {U'ν', "n"},  {U'ξ', "x"},
        {U'ο', "o"},  {U'π', "p"},  {U'ρ', "r"},  {U'σ', "s"},  {U'ς', "s"},  {U'τ', "t"},  {U'υ', "y"},
        {U'φ', "f"},  {U'χ', "ch"}, {U'ψ', "ps"}, {U'ω', "o"},  {U'ά', "\u00e1"}, {U'έ', "\u00e9"},
        {U'ή', "\u00ed"}, {U'ί', "\u00ed"}, {U'ό', "\u00f3"}, {U'ύ', "\u00fd"}, {U'ώ', "\u00f3"},
        {U'ϊ', "\u00ef"}, {U'ϋ', "y"}, {U'ΐ', "i"}, {U'ΰ', "y"},
    };
    return m;
}

// Settles f or v for the υ of αυ, ευ and ηυ. It lowers the letter itself, so the caller may pass a
// capital.
bool voiceless(char32_t c)
{
    c = greek_lower(c);
    return c == U'θ' || c == U'κ' || c == U'ξ' || c == U'π' || c == U'σ' || c == U'ς' || c == U'τ' || c == U'φ' ||
           c == U'χ' || c == U'ψ';
}

// With all false only the first letter is raised: "th" gives "Th", with all true "TH". A lone
// accented letter is two bytes of UTF-8, so it is matched and replaced whole.
std::string upper_ascii(std::string s, bool all)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i > 0 && !all) break;
        if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 32);
        else if (s == "\u00e1") return "\u00c1";
        else if (s == "\u00e9") return "\u00c9";
        else if (s == "\u00ed") return "\u00cd";
        else if (s == "\u00f3") return "\u00d3";
        else if (s == "\u00fd") return "\u00dd";
        else if (s == "\u00ef") return "\u00cf";
    }
    return s;
}

// Reads the letter at i, alone or as a pair with the next one, and moves i past what it used, by 1
// or 2. It needs i within t and looks at the neighbours in the source text, never at the Latin
// already written.
std::string greek_word_letter(const std::u32string& t, std::size_t& i)
{
    const char32_t c = t[i];
    const char32_t l = greek_lower(c);
    // Lowered so that capital pairs match the same tests; 0 at the end of the text matches no
    // letter.
    const char32_t next = i + 1 < t.size() ? greek_lower(t[i + 1]) : 0;
    const bool upper = is_upper_greek(c);
    // A capital's digraph is all capitals in a word of capitals.
    const bool allCaps = upper && ((i + 1 < t.size() && is_upper_greek(t[i + 1])) ||
                                   (i > 0 && is_upper_greek(t[i - 1]) && (i + 1 >= t.size() || !is_greek(t[i + 1]))));
    // Only μπ asks for this: μπαρ gives "bar", but in λάμπα the μ follows a Greek letter and the
    // two go singly, "lámpa".
    const bool wordStart = i == 0 || !is_greek(t[i - 1]);
    std::string out;
    std::size_t used = 1;
    if ((l == U'α' || l == U'ε' || l == U'η' || l == U'ά' || l == U'έ' || l == U'ή') && (next == U'υ' || next == U'ύ')) {
        // αυ, ευ, ηυ: v before a vowel or a voiced consonant, f before a
        // voiceless one and at the word's end.
        const char32_t after = i + 2 < t.size() ? t[i + 2] : 0;
        // The stress falls on the vowel, whether it is written on it or on
        // the υ.
        const bool stressed = next == U'ύ' || l == U'ά' || l == U'έ' || l == U'ή';
        const char* first = (l == U'α' || l == U'ά')   ? (stressed ? "\u00e1" : "a")
                            : (l == U'ε' || l == U'έ') ? (stressed ? "\u00e9" : "e")
                                                       : (stressed ? "\u00ed" : "i");
        out = first;
        // At the end of the text after is 0, which is not Greek and so gives f. αυτός becomes
        // "aftós" because τ is voiceless, αύριο becomes "ávrio" because ρ is not.
        out += !is_greek(after) || voiceless(after) ? "f" : "v";
        used = 2;
    } else if (l == U'ο' && (next == U'υ' || next == U'ύ')) {
        // Letter by letter this would be "oy". A stress written on the ο keeps the two apart: όυ
        // does not match and goes through the table.
        out = next == U'ύ' ? "o\u00fa" : "ou";
        used = 2;
    } else if (l == U'γ' && (next == U'γ' || next == U'κ' || next == U'ξ' || next == U'χ')) {
        // The first γ is written n before these four, so άγγελος gives "ángelos"; the last arm is
        // χ, the only one left.
        out = next == U'γ' ? "ng" : next == U'κ' ? "nk" : next == U'ξ' ? "nx" : "nch";
        used = 2;
    } else if (l == U'μ' && next == U'π' && wordStart) {
        out = "b";
        used = 2;
    } else {
        const auto it = greek().find(l);
        out = it == greek().end() ? std::string() : it->second;
        // A code point without a table entry is kept as it was, from c and not from the lowered l.
        if (it == greek().end()) append_utf8(out, c);
    }
    // Θ before a small letter gives "Th"; before another capital, or last in a word after one,
    // "TH". A small letter paired with a capital has no capital of its own, so the next branch
    // raises the whole pair.
    if (upper) out = upper_ascii(out, allCaps);
    else if (used == 2 && is_upper_greek(t[i + 1])) out = upper_ascii(out, true);
    i += used;
    return out;
}

// Cyrillic, each letter alone: capitals first, then small letters, as the
// book keeps them.
const std::map<char32_t, const char*>& cyrillic()
{
    // Both cases are listed, so no case work follows the lookup. Different letters may share a
    // Latin one, as Ц and Ч both give C, so the result cannot be turned back into Cyrillic.
    static const std::map<char32_t, const char*> m = {
        {U'А', "A"}, {U'Б', "B"}, {U'В', "V"}, {U'Г', "G"}, {U'Д', "D"}, {U'Е', "E"}, {U'Ё', "\u00cb"},
        {U'Ж', "\u017d"}, {U'З', "Z"}, {U'И', "I"}, {U'Й', "J"}, {U'К', "K"}, {U'Л', "L"}, {U'М', "M"},
        {U'Н', "N"}, {U'О', "O"}, {U'П', "P"}, {U'Р', "R"}, {U'С', "S"}, {U'Т', "T"}, {U'У', "U"}, {U'Ф', "F"},
        {U'Х', "H"}, {U'Ц', "C"}, {U'Ч', "C"}, {U'Ш', "\u0160"}, {U'Щ', "S"}, {U'Ъ', "\u00b4\u00b4"}, {U'Ы', "Y"},
        {U'Ь', "\u00b4"}, {U'Э', "\u00c9"}, {U'Ю', "\u00db"}, {U'Я', "\u00c2"}, {U'Ґ', "G"}, {U'Є', "\u00ca"},
        {U'І', "\u00cd"}, {U'Ї', "\u00cd"}, {U'Ђ', "D"}, {U'Ѓ', "G"}, {U'Ѕ', "Z"}, {U'Ј', "J"}, {U'Љ', "L"},
        {U'Њ', "N"}, {U'Ћ', "C"}, {U'Ќ', "K"}, {U'Ў', "U"}, {U'Џ', "D"},
        {U'а', "a"}, {U'б', "b"}, {U'в', "v"}, {U'г', "g"}, {U'д', "d"}, {U'е', "e"}, {U'ё', "\u00eb"},
        {U'ж', "\u017e"}, {U'з', "z"}, {U'и', "i"}, {U'й', "j"}, {U'к', "k"}, {U'л', "l"}, {U'м', "m"},
        {U'н', "n"}, {U'о', "o"}, {U'п', "p"}, {U'р', "r"}, {U'с', "s"}, {U'т', "t"}, {U'у', "u"}, {U'ф', "f"},
        {U'х', "h"}, {U'ц', "c"}, {U'ч', "c"}, {U'ш', "\u0161"}, {U'щ', "s"}, {U'ъ', "\u00b4\u00b4"}, {U'ы', "y"},
        {U'ь', "\u00b4"}, {U'э', "\u00e9"}, {U'ю', "\u00fb"}, {U'я', "\u00e2"}, {U'ґ', "g"}, {U'є', "\u00ea"},
        {U'і', "\u00ed"}, {U'ї', "\u00ed"}, {U'ђ', "d"}, {U'ѓ', "g"}, {U'ѕ', "z"}, {U'ј', "j"}, {U'љ', "l"},
        {U'њ', "n"}, {U'ћ', "c"}, {U'ќ', "k"}, {U'ў', "u"}, {U'џ', "d"},
    };
    return m;
}

} // namespace

// Goes through the text once, Greek by its neighbours and Cyrillic letter by letter. Anything else
// is copied, so the result may still hold characters a book cannot store.
std::string latin_by_table(const std::string& text)
{
    // Decoded to code points first, so that an index step is a whole character and the Greek rules
    // can look at t[i - 1] and t[i + 2].
    const std::u32string t = to_u32(text);
    std::string out;
    for (std::size_t i = 0; i < t.size();) {
        if (is_greek(t[i])) {
            // This call advances i itself, by 2 for a pair; the continue keeps the ++i below from
            // skipping a further character.
            out += greek_word_letter(t, i);
            continue;
        }
        if (const auto it = cyrillic().find(t[i]); it != cyrillic().end()) out += it->second;
        else append_utf8(out, t[i]);
        ++i;
    }
    return out;
}

} // namespace zarnu::contacts::detail
