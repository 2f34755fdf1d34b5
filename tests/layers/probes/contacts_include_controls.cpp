// Must not compile: the contacts formats are Qt-free, and the controls sit
// above the file store.
#include "controls/message_box.hpp"
