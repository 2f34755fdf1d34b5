#pragma once
// The one reader of a vCard's lines, under the vCard reader, the card patch
// and the look-up of a card's UID and REV, so that all three see the same
// lines in the same card: lines ended by LF, CR LF or CR alone (and CR CR
// LF, which text-mode copies make of CR LF); folded lines (the next line
// starting with a space or a tab); quoted-printable values continued past
// their soft line breaks ("=" at the end); and, in vCard 2.1, a value
// continued after a backslash at the end of its line, as some 2.1 writers
// continue a structured value (an address) on the next line. Each logical
// line comes with the bytes it was written as. For the files of contacts/
// only.
#include <cstddef>
#include <string>
#include <string_view>

namespace zarnu::contacts::detail {

// No value a book can store, nor a photo worth reading, is longer: the
// reader keeps this much of a logical line and says that it passed it.
inline constexpr std::size_t kMaxLogicalLine = std::size_t{4} << 20;

struct CardLine {
    std::string_view raw; // its physical lines, each with its line end
    std::string logical;  // unfolded and rejoined: at most the reader's limit
    bool cut = false;     // the logical line passed the limit; `logical` holds its start
};

class CardLines {
public:
    explicit CardLines(std::string_view text, std::size_t limit = kMaxLogicalLine);
    // The next logical line; false past the last.
    bool next(CardLine& line);
    // Whether another line follows the one last read.
    bool more() const { return havePeek_; }

private:
    bool physical(std::string_view& line, std::string_view& raw);
    void append(CardLine& line, std::string_view more) const;
    bool continues(const CardLine& line, bool qp) const;
    void follow(const CardLine& line);

    std::string_view text_;
    std::size_t limit_;
    std::size_t pos_ = 0;
    std::string_view peek_, peekRaw_; // the next physical line, read ahead
    bool havePeek_ = false;
    int depth_ = 0;     // cards begun and not yet ended
    bool v21_ = false;  // the card's VERSION is 2.1
};

// The line end a line's bytes end with ("\r\n", "\n", "\r", "\r\r\n"); empty
// for the last line of a text that ends without one.
std::string_view line_end(std::string_view raw);
// The line end most of a card's lines end with, the first line's where two
// tie; CR LF for a card that has none.
std::string card_line_end(std::string_view card);
// The card with every line end CR LF (an LF, a CR or a CR CR LF each one
// CR LF), as RFC 6350 writes cards.
std::string with_crlf_line_ends(std::string_view card);
// A logical line's property name, upper case, without its group; empty for
// a line with no colon. Unlike parse_property it never throws, whatever
// the line's parameters.
std::string property_name(std::string_view logical);
// A logical line's value: what follows its first colon outside quotes.
std::string_view property_value(std::string_view logical);
// Whether the line's parameters say quoted-printable.
bool is_quoted_printable_line(std::string_view logical);

} // namespace zarnu::contacts::detail
