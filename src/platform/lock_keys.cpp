/*
 * Asks the X server for the lock indicators through functions found at run time. The first call
 * that reaches an X11 display looks up both functions and the three atoms and keeps them, even if
 * the lookup failed; later calls only query the indicators. Without an application, an X11 display
 * or the functions, all three locks read as off.
 */
#include "platform/lock_keys.h"

#include <QGuiApplication>

#include <dlfcn.h>

namespace lv::platform {

namespace {

// libX11 is already loaded by the X11 platform plugin; its functions are looked up in the
// process, so the program does not link against it.
using Atom = unsigned long;
using InternAtomFn = Atom (*)(void *display, const char *name, int onlyIfExists);
using GetNamedIndicatorFn = int (*)(void *display, Atom name, int *index, int *state, void *map,
                                    int *real);

struct X11
{
    InternAtomFn internAtom = nullptr;
    GetNamedIndicatorFn getNamedIndicator = nullptr;
    Atom caps = 0;
    Atom num = 0;
    Atom scroll = 0;
};

bool indicatorOn(const X11 &x, void *display, Atom name)
{
    int on = 0;
    // Zero means no indicator of that name was found, which counts as off; the null arguments are
    // results not needed here.
    if (!x.getNamedIndicator(display, name, nullptr, &on, nullptr, nullptr))
        return false;
    return on != 0;
}

} // namespace

LockKeys readLockKeys()
{
    auto *app = qGuiApp;
    if (!app)
        return {};
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display())
        return {};
    void *display = x11->display();
    static X11 x = [display] {
        X11 out;
        out.internAtom = reinterpret_cast<InternAtomFn>(dlsym(RTLD_DEFAULT, "XInternAtom"));
        out.getNamedIndicator =
            reinterpret_cast<GetNamedIndicatorFn>(dlsym(RTLD_DEFAULT, "XkbGetNamedIndicator"));
        if (out.internAtom && out.getNamedIndicator) {
            out.caps = out.internAtom(display, "Caps Lock", 0);
            out.num = out.internAtom(display, "Num Lock", 0);
            out.scroll = out.internAtom(display, "Scroll Lock", 0);
        }
        return out;
    }();
    // caps stays 0 when either function is missing, so this also covers a failed internAtom
    // lookup.
    if (!x.getNamedIndicator || !x.caps)
        return {};
    return LockKeys{indicatorOn(x, display, x.caps), indicatorOn(x, display, x.num),
                    indicatorOn(x, display, x.scroll)};
}

} // namespace lv::platform
