// Must not compile: the editor knows the session, not the other windows.
#include "app/window_owner.hpp"
