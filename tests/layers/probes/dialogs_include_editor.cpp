// Must not compile: the dialogs know the session, not the editor.
#include "editor/book_editor.hpp"
