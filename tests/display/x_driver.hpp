#pragma once
// Input and window-manager state through the X server itself: keys and
// clicks made with the XTEST extension reach whichever window and widget
// have the focus, exactly as a keyboard's and a mouse's do, and what the
// window manager decided (stacking, the active window) is read back from
// its root-window properties.
#include <string>
#include <vector>

struct _XDisplay;

namespace zarnu::test {

class XDriver {
public:
    // Opens its own connection to $DISPLAY; ok() says whether it could.
    XDriver();
    virtual ~XDriver();
    XDriver(const XDriver&) = delete;
    XDriver& operator=(const XDriver&) = delete;
    bool ok() const { return display_ != nullptr; }

    // Gives every character of `text` a key of its own where the keyboard
    // map has none, so that it can be typed. Call before the program reads
    // the keyboard map.
    static bool prepareKeymap(const std::u32string& text);
    // Whether a window manager runs (it sets _NET_SUPPORTING_WM_CHECK).
    bool windowManagerRuns();

    enum Modifier : unsigned { NoModifier = 0, Shift = 1, Control = 2, Alt = 4 };
    // One key, by its X keysym name ("Return", "Tab", "F4", "a").
    void key(const char* keysymName, unsigned modifiers = NoModifier);
    // Types text key by key; "\n" is Return, "\t" is Tab.
    void type(const std::u32string& text);
    // A left click at a point of the root window.
    void click(int rootX, int rootY);
    // Moves the pointer only.
    void move(int rootX, int rootY);

    // Where a point of a window lies on the root window.
    bool toRoot(unsigned long window, int x, int y, int& rootX, int& rootY);
    // The client windows the window manager manages, bottom first.
    std::vector<unsigned long> stacking();
    unsigned long activeWindow();
    // Whether the window manager has the window mapped (shown).
    bool viewable(unsigned long window);
    // Asks the window manager to close a window, as its close box does.
    void closeByWindowManager(unsigned long window);

    // Bells rung since this connection opened (XKB BellNotify).
    int bells();

    // Characters type() could not type, since the keyboard has no key for
    // them.
    const std::u32string& untypable() const { return untypable_; }

    // Every request sent so far has been handled by the server.
    void sync();

protected:
    // Called once the server has taken each key's or click's input; the
    // program may not have read it yet.
    enum class Input { Key, Button };
    virtual void sending() {}
    virtual void delivered(Input, unsigned /*code*/) {}

private:
    void fakeKey(unsigned code, bool down);
    unsigned keycodeFor(unsigned long keysym, bool& shift);
    void modifiers(unsigned mods, bool down);
    std::vector<unsigned long> windowList(const char* property);

    _XDisplay* display_ = nullptr;
    int xkbEvent_ = -1;
    int bells_ = 0;
    unsigned lastReleased_ = 0;
    std::u32string untypable_;
};

} // namespace zarnu::test
