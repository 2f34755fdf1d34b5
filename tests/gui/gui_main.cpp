#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef _WIN32
    // The offscreen platform reads its fonts from a folder: the system's,
    // or under wine (whose Fonts folder is empty) the fonts wine ships.
    if (!qEnvironmentVariableIsSet("QT_QPA_FONTDIR")) {
        const QString system = qEnvironmentVariable("WINDIR") + QStringLiteral("/Fonts");
        const bool has = !QDir(system).entryList({QStringLiteral("*.ttf")}).isEmpty();
        qputenv("QT_QPA_FONTDIR", has ? system.toLocal8Bit() : QByteArray("Z:/usr/share/wine/fonts"));
    }
#endif
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
