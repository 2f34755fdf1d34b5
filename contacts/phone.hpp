#pragma once
// The rules every merge of contacts goes by: phone numbers compared as
// numbers ("+44 7700 900004" and "07700 900004" are one in the UK), e-mail
// addresses and names without regard to letter case.
#include <string>

#include "core/merge.hpp"

namespace zarnu::contacts {

// `region`: where numbers written without a country code are from (an ISO
// 3166 code such as "GB"; empty: nowhere, so that only numbers written in
// one form compare equal). `otherSide` names the other side in the notes.
MergeRules contact_rules(const std::string& region, std::string otherSide);

// The region of the user's locale (LC_ALL, LC_TELEPHONE, LANG: "en_GB.UTF-8"
// gives "GB"); empty when it names none.
std::string locale_region();
// Whether `region` is one the phone-number library knows ("GB", "de").
bool is_known_region(const std::string& region);
// Whether this build compares numbers through the phone-number library;
// without it they compare by their digits alone.
bool has_phone_number_library();

} // namespace zarnu::contacts
