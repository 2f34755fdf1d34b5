// Must compile: a layer sees its own headers and those below it.
#include "editor/book_editor.hpp"
#include "controls/twips.hpp"
#include "core/book_session.hpp"
