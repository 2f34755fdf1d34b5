// A card's UID and REV, and the order of a folder's cards by REV: read by
// the one line reader, as the vCard reader reads the card.
#include <algorithm>
#include <functional>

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

namespace {

template <typename Card>
void order_by(std::vector<Card>& cards, const std::function<std::string(const Card&)>& rev)
{
    std::vector<std::pair<std::string, Card>> keyed;
    keyed.reserve(cards.size());
    for (Card& c : cards) {
        std::string key = rev(c);
        keyed.emplace_back(std::move(key), std::move(c));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first.empty() != b.first.empty()) return b.first.empty(); // cards with a REV first
        if (a.first != b.first) return a.first < b.first;
        return a.second.file < b.second.file;
    });
    cards.clear();
    for (auto& [key, c] : keyed) cards.push_back(std::move(c));
}

} // namespace

void order_card_names(std::vector<CardName>& cards)
{
    order_by<CardName>(cards, [](const CardName& c) { return c.rev; });
}

void order_cards(std::vector<CardFile>& cards)
{
    order_by<CardFile>(cards, [](const CardFile& c) { return card_revision(c.text); });
}

} // namespace zarnu::contacts
