// Must not compile: the file store sits below the shell.
#include "shell/registry.hpp"
