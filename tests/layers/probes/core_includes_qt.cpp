// Must not compile: core uses no Qt, by any name of its headers.
#include <qstring.h>
