// Must not compile: core sees no layer above it.
#include "platform/rtf_text_store.hpp"
