#include "gui_fixture.hpp"
