/*
 * Decides when two contact values count as the same, and finds the region that numbers without a
 * country code belong to. contact_rules gives the merge one comparison that goes by field index:
 * names by name_key, mail without regard to case, numbers by a form kept in a NumberForms cache.
 * With the phone-number library that form is E.164 text; without it, or where the library cannot
 * parse, it is the bare digits. locale_region takes a region from the system's locale.
 */
#include "contacts/phone.hpp"

#include <cctype>
#include <cstdlib>
#include <set>
#include <memory>
#include <unordered_map>

#ifdef ZARNU_HAVE_PHONENUMBER
#include <phonenumbers/phonenumberutil.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

#include "contacts/detail.hpp"

namespace zarnu::contacts {

using detail::looks_like_email;
using detail::lower;
using detail::trim;

namespace {

constexpr std::size_t kName = 0, kOther = 4, kHomeEmail = 7, kWorkEmail = 8;

// A number's digits, and a leading "+": the form numbers compare in when
// the library cannot read them.
std::string digits_of(const std::string& v)
{
    std::string out;
    for (const char c : v) {
        // A plus is kept only as the first character: "+44 7700 900004" gives "+447700900004",
        // while "(0)20+1" gives "0201".
        if ((c >= '0' && c <= '9') || (c == '+' && out.empty())) out += c;
    }
    // With fewer than three characters kept, the text itself is compared; otherwise two different
    // notes without digits would both come out empty and count as one number.
    return out.size() >= 3 ? out : lower(trim(v));
}

// Each number's form, kept: a merge compares the same numbers many times,
// each within a few comparisons of the last. The forms kept are bounded, so
// that an address book of a hundred thousand numbers does not hold each
// twice more for the whole run.
class NumberForms {
public:
    explicit NumberForms(std::string region) : region_(std::move(region))
    {
        for (char& c : region_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::string form(const std::string& v)
    {
        const auto it = forms_.find(v);
        // Returned as a copy, since a comparison asks for two forms in a row and the second call
        // may clear the map.
        if (it != forms_.end()) return it->second;
        if (forms_.size() >= kKept) forms_.clear();
        return forms_.emplace(v, make(v)).first->second;
    }

private:
    std::string make(const std::string& v) const
    {
#ifdef ZARNU_HAVE_PHONENUMBER
        using i18n::phonenumbers::PhoneNumber;
        using i18n::phonenumbers::PhoneNumberUtil;
        const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
        PhoneNumber number;
        // ZZ is the library's code for no region: a number then parses only with its country code.
        // With GB, "07700 900004" and "+44 7700 900004" both become "+447700900004".
        if (util.Parse(v, region_.empty() ? "ZZ" : region_, &number) == PhoneNumberUtil::NO_PARSING_ERROR) {
            std::string e164;
            util.Format(number, PhoneNumberUtil::E164, &e164);
            // E.164 has no place for an extension, so it is added; two extensions of one line stay
            // apart.
            if (number.has_extension()) e164 += "x" + number.extension();
            return e164;
        }
#endif
        return digits_of(v);
    }

    static constexpr std::size_t kKept = 4096;
    std::string region_;
    std::unordered_map<std::string, std::string> forms_;
};

} // namespace

MergeRules contact_rules(const std::string& region, std::string otherSide)
{
    MergeRules rules;
    rules.otherSide = std::move(otherSide);
    // Copies of the comparison share this one cache.
    auto forms = std::make_shared<NumberForms>(region);
    rules.sameValue = [forms](std::size_t field, const std::string& a, const std::string& b) {
        if (field == kName) return name_key(a) == name_key(b);
        // Field 4 is taken as mail when either side looks like it, so an address there is not put
        // through the number forms.
        const bool mail = field == kHomeEmail || field == kWorkEmail ||
                          (field == kOther && (looks_like_email(a) || looks_like_email(b)));
        if (mail) return lower(trim(a)) == lower(trim(b));
        if (field > kName && field < kHomeEmail) return forms->form(a) == forms->form(b);
        return false;
    };
    return rules;
}

std::string locale_region()
{
#ifdef _WIN32
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) {
        // "en-GB": the part after the language.
        std::string out;
        bool after = false;
        for (const wchar_t* c = name; *c; ++c) {
            // "en-GB" gives "GB"; "zh-Hans-CN" gives "HANS", which the length check turns into no
            // region.
            if (*c == L'-') {
                if (after) break;
                after = true;
                continue;
            }
            if (after && *c < 128) out += static_cast<char>(std::toupper(static_cast<int>(*c)));
        }
        if (out.size() == 2) return out;
    }
    return {};
#else
    for (const char* var : {"LC_ALL", "LC_TELEPHONE", "LANG"}) {
        const char* v = std::getenv(var);
        // The first variable with a value decides, even when it names no region: LC_ALL=C gives
        // none though LANG says en_GB.
        if (!v || !*v) continue;
        const std::string locale = v;
        const auto under = locale.find('_');
        if (under == std::string::npos) return {}; // "C", "POSIX": no region
        std::string region = locale.substr(under + 1, 2);
        for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // "es_419" is cut to "41" and refused here, as is a locale that ends in its underscore.
        return region.size() == 2 && std::isalpha(static_cast<unsigned char>(region[0])) &&
                       std::isalpha(static_cast<unsigned char>(region[1]))
                   ? region
                   : std::string();
    }
    return {};
#endif
}

bool is_known_region(const std::string& region)
{
    std::string r = region;
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
#ifdef ZARNU_HAVE_PHONENUMBER
    std::set<std::string> regions;
    i18n::phonenumbers::PhoneNumberUtil::GetInstance()->GetSupportedRegions(&regions);
    return regions.count(r) > 0;
#else
    return r.size() == 2 && std::isalpha(static_cast<unsigned char>(r[0])) &&
           std::isalpha(static_cast<unsigned char>(r[1]));
#endif
}

bool has_phone_number_library()
{
#ifdef ZARNU_HAVE_PHONENUMBER
    return true;
#else
    return false;
#endif
}

} // namespace zarnu::contacts
