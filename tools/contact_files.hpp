// Address-book files as zarnu-book reads them: one file, or every card
// of a vdir folder.
#pragma once

#include <string>

#include "contacts/import.hpp"

namespace zarnu::cli {

// The contacts of one file ("-": standard input), read where it lies: a
// regular file is never read past what the import takes from it.
contacts::Reading read_contacts_file(const std::string& file, contacts::ImportOptions options);

// Every card file (*.vcf, *.vcard) of a folder, in the order of their REV
// where they carry one, else of their names.
contacts::Reading read_vdir(const std::string& folder, contacts::ImportOptions options);

} // namespace zarnu::cli
