// Must not compile: the file store is Qt-free, and the controls sit above it.
#include "controls/twips.hpp"
