/*
 * Makes keyboard and mouse input with XTEST and reads the window manager's state back from
 * root-window properties. A character or keysym name becomes a keycode and a shift flag, the
 * events go out after sending(), and an XSync comes before delivered(), so that the hook runs once
 * the server has taken them. The members share the connection in display_ and expect ok() to be
 * true. prepareKeymap is static and works on a connection of its own, since it has to run before
 * the keys it adds can be typed.
 */
#include "x_driver.hpp"

#include <X11/Xlib.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <set>

namespace zarnu::test {

namespace {

// X numbers a character outside Latin-1 as 0x01000000 plus its code point, so U+0416 becomes
// 0x01000416.
unsigned long keysymOf(char32_t c)
{
    // Return and Tab have keysyms of their own, so they must be caught here: the last line would
    // turn a newline into 0x0100000a, which is no Return key.
    if (c == U'\n') return XK_Return;
    if (c == U'\t') return XK_Tab;
    if (c == U' ') return XK_space;
    if (c >= 0x20 && c <= 0x7e) return c;
    if (c >= 0xa0 && c <= 0xff) return c; // Latin-1 keysyms are their code points
    return 0x01000000ul | c;              // every other character
}

} // namespace

XDriver::XDriver()
{
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    // xkbEvent_ receives the event number that the XKB events share; bells() compares against it
    // and then looks at xkb_type. Bell events arrive only because they are selected here.
    if (XkbQueryExtension(display_, &opcode, &xkbEvent_, &error, &major, &minor))
        XkbSelectEvents(display_, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    int ev = 0, err = 0, maj = 0, min = 0;
    // Without XTEST no input can be made, so the connection is given up: a null display_ makes
    // ok() false and keeps the destructor from closing it twice.
    if (!XTestQueryExtension(display_, &ev, &err, &maj, &min)) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}

XDriver::~XDriver()
{
    if (display_) XCloseDisplay(display_);
}

// Changes the server's own map, which its clients share. False means that the display did not open
// or that the spare codes ran out; characters handled before that keep their new keys.
bool XDriver::prepareKeymap(const std::u32string& text)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    int perCode = 0;
    // The map is one flat array with perCode symbols a key: with minCode 8 and perCode 7, the
    // symbols of code 10 start at index 14.
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    std::vector<int> spare;
    // Keys with no symbol, or else the multimedia keys (XF86...), which no
    // test presses, lend their codes.
    for (int code = minCode; code <= maxCode; ++code) {
        const KeySym first = map[(code - minCode) * perCode];
        if (first == NoSymbol || (first >= 0x1008ff00 && first <= 0x1008ffff)) spare.push_back(code);
    }
    XFree(map);
    std::set<unsigned long> done;
    bool ok = true;
    for (char32_t c : text) {
        const unsigned long sym = keysymOf(c);
        // A character that already has a key is left alone. The set is needed for repeats, because
        // this connection's cached map may still answer 0 for a symbol assigned a moment ago, and
        // a second spare code would be spent on it.
        if (done.count(sym) || XKeysymToKeycode(d, sym) != 0) continue;
        if (spare.empty()) {
            ok = false;
            break;
        }
        // The symbol stands on both the plain and the shifted level, so keycodeFor finds it on the
        // plain one and type() presses no Shift.
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(d, spare.back(), 2, both, 1);
        spare.pop_back();
        done.insert(sym);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return ok;
}

bool XDriver::windowManagerRuns()
{
    return !windowList("_NET_SUPPORTING_WM_CHECK").empty();
}

// Returns 0 when no key carries the keysym. Shift is wanted only if the symbol is on level 1 and
// not on level 0: on a usual layout "A" shares the key of "a" and gives true, while "a" gives
// false.
unsigned XDriver::keycodeFor(unsigned long keysym, bool& shift)
{
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    shift = code != 0 && XkbKeycodeToKeysym(display_, code, 0, 0) != keysym &&
            XkbKeycodeToKeysym(display_, code, 0, 1) == keysym;
    return code;
}

void XDriver::modifiers(unsigned mods, bool down)
{
    const std::pair<unsigned, const char*> keys[] = {{Control, "Control_L"}, {Alt, "Alt_L"}, {Shift, "Shift_L"}};
    for (const auto& [bit, name] : keys)
        if (mods & bit) fakeKey(XKeysymToKeycode(display_, XStringToKeysym(name)), down);
}

// Each release is remembered, a modifier's too. After Shift+Tab the last release is Shift_L, so
// delivered() gets that code and not Tab's.
void XDriver::fakeKey(unsigned code, bool down)
{
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    if (!down) lastReleased_ = code;
}

void XDriver::key(const char* keysymName, unsigned mods)
{
    const KeySym sym = XStringToKeysym(keysymName);
    bool shift = false;
    const unsigned code = keycodeFor(sym, shift);
    // A name without a key sends nothing and calls neither hook.
    if (code == 0) return;
    if (shift) mods |= Shift;
    sending();
    modifiers(mods, true);
    fakeKey(code, true);
    fakeKey(code, false);
    modifiers(mods, false);
    sync();
    delivered(Input::Key, lastReleased_);
}

void XDriver::type(const std::u32string& text)
{
    for (char32_t c : text) {
        bool shift = false;
        const unsigned code = keycodeFor(keysymOf(c), shift);
        // The character is recorded and skipped, and the rest of the text is still typed.
        if (code == 0) {
            untypable_ += c; // prepareKeymap was not told of it
            continue;
        }
        sending();
        if (shift) modifiers(Shift, true);
        fakeKey(code, true);
        fakeKey(code, false);
        if (shift) modifiers(Shift, false);
        sync();
        delivered(Input::Key, lastReleased_);
    }
}

void XDriver::move(int rootX, int rootY)
{
    XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
    sync();
}

void XDriver::click(int rootX, int rootY)
{
    // The pointer is moved and synced first, so the two hooks enclose the button events alone.
    move(rootX, rootY);
    sending();
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    sync();
    delivered(Input::Button, 1);
}

bool XDriver::toRoot(unsigned long window, int x, int y, int& rootX, int& rootY)
{
    Window child = 0;
    return XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
}

// Gives an empty list when the property is missing, has another type or holds no window, so
// callers need no separate error path.
std::vector<unsigned long> XDriver::windowList(const char* property)
{
    std::vector<unsigned long> out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display_, property, False);
    // The length is counted in 32-bit units, so at most 4096 windows are read.
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), atom, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (format == 32) {
            // Xlib hands out format 32 items as C longs, which take 8 bytes on 64-bit Linux;
            // reading them as 32-bit integers would split each id in two.
            const auto* ids = reinterpret_cast<const unsigned long*>(data);
            out.assign(ids, ids + count);
        }
        XFree(data);
    }
    return out;
}

std::vector<unsigned long> XDriver::stacking()
{
    return windowList("_NET_CLIENT_LIST_STACKING");
}

unsigned long XDriver::activeWindow()
{
    const auto list = windowList("_NET_ACTIVE_WINDOW");
    return list.empty() ? 0 : list.front();
}

bool XDriver::viewable(unsigned long window)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(display_, window, &a) && a.map_state == IsViewable;
}

// The request goes to the root window with the substructure masks, which is how a window manager
// gets it; the window to close is named inside the message.
void XDriver::closeByWindowManager(unsigned long window)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2; // from a pager or the user, not the program
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    sync();
}

int XDriver::bells()
{
    // The sync brings in the bells the server has raised so far. The loop then empties the queue,
    // dropping other events, and bells_ keeps its sum between calls.
    XSync(display_, False);
    while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == xkbEvent_ && reinterpret_cast<XkbEvent*>(&e)->any.xkb_type == XkbBellNotify) ++bells_;
    }
    return bells_;
}

void XDriver::sync()
{
    XSync(display_, False);
}

} // namespace zarnu::test
