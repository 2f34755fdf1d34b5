// A card's UID and REV, and the order of a folder's cards by REV: read by
// the one line reader, as the vCard reader reads the card.
#include <algorithm>

#include "contacts/card_lines.hpp"
#include "contacts/detail.hpp"
#include "contacts/sync.hpp"

namespace zarnu::contacts {

using namespace detail;

std::string card_property(std::string_view card, std::string_view name)
{
    // One logical line at a time, and only the start of each: a card of
    // millions of lines, or a folded photo, is never held. The card's own
    // properties only, not those of a card inside it (an AGENT's).
    constexpr std::size_t kMaxPropertyLine = std::size_t{64} << 10;
    CardLines lines(card, kMaxPropertyLine);
    CardLine line;
    int depth = 0;
    while (lines.next(line)) {
        const std::string n = property_name(line.logical);
        const bool bounds = (n == "BEGIN" || n == "END") && lower(trim(property_value(line.logical))) == "vcard";
        if (bounds && n == "BEGIN") ++depth;
        else if (bounds) depth = std::max(0, depth - 1);
        else if (n == name && depth <= 1) return trim(property_value(line.logical));
    }
    return {};
}

std::string card_revision(std::string_view card)
{
    std::string r;
    for (char ch : card_property(card, "REV"))
        if (ch != '-' && ch != ':') r += ch; // 2026-12-25T09:00:00Z and 20261225T090000Z alike
    return r;
}

bool card_order_before(const CardName& a, const CardName& b)
{
    if (a.rev.empty() != b.rev.empty()) return b.rev.empty(); // cards with a REV first
    if (a.rev != b.rev) return a.rev < b.rev;
    return a.file < b.file;
}

void order_card_names(std::vector<CardName>& cards)
{
    std::stable_sort(cards.begin(), cards.end(), card_order_before);
}

void order_cards(std::vector<CardFile>& cards)
{
    std::vector<std::pair<CardName, std::size_t>> named;
    named.reserve(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) named.push_back({{cards[i].file, card_revision(cards[i].text)}, i});
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return card_order_before(a.first, b.first); });
    std::vector<CardFile> ordered;
    ordered.reserve(cards.size());
    for (const auto& [name, i] : named) ordered.push_back(std::move(cards[i]));
    cards = std::move(ordered);
}

} // namespace zarnu::contacts
