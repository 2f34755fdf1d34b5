// The real-display tests: Qt's xcb platform on the X server in $DISPLAY,
// which must have a window manager. Without one the tests skip, saying why
// (or fail, when ZARNU_DISPLAY_REQUIRED is set, as scripts/test sets it).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "display_fixture.hpp"

int main(int argc, char** argv)
{
    using zarnu::test::display_availability;
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    auto& a = display_availability();
    if (listing) {
        a.why = "only listing";
    } else if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        a.why = "DISPLAY is not set";
    } else {
        zarnu::test::XDriver probe;
        if (!probe.ok()) a.why = std::string("cannot open ") + std::getenv("DISPLAY") + " with XTEST";
        else if (!probe.windowManagerRuns()) a.why = "no window manager runs on the display";
        else if (!zarnu::test::XDriver::prepareKeymap(zarnu::test::kTypedCharacters)) a.why = "no spare keys to map";
        else a.ok = true;
    }
    // The keyboard map is read when the application connects, so it is
    // ready before.
    qputenv("QT_QPA_PLATFORM", a.ok ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarnu"));
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
