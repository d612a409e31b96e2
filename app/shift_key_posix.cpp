#include "app/shift_key.hpp"
#include "common/dynamic_library.hpp"
#include "common/env.hpp"

namespace {

// The few Xlib calls the test needs, resolved at run time: loading the
// window module (and GTK with it) before a run has even started would cost
// every run, and Xlib alone is enough to ask for the modifier state.
using Display = struct XDisplay;
using Window = unsigned long;
using OpenDisplay = Display* (*)(const char*);
using CloseDisplay = int (*)(Display*);
using DefaultRootWindow = Window (*)(Display*);
using QueryPointer = int (*)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned*);
constexpr unsigned shift_mask = 1;  // ShiftMask

}  // namespace

bool shift_key_held() {
    // Only an X server knows (XWayland too); Wayland itself does not tell.
    if (get_env("DISPLAY").empty())
        return false;
    OpenDisplay open = nullptr;
    CloseDisplay close = nullptr;
    DefaultRootWindow root_of = nullptr;
    QueryPointer query = nullptr;
    if (!resolve_symbols(
             load_library("libX11.so.6"),
             {library_symbol("XOpenDisplay", open), library_symbol("XCloseDisplay", close),
              library_symbol("XDefaultRootWindow", root_of),
              library_symbol("XQueryPointer", query)})
             .empty()) {
        return false;
    }
    Display* display = open(nullptr);
    if (display == nullptr)
        return false;
    // The modifier state that comes with the pointer's position: asked of
    // the server now, where a keymap only learns it from later events.
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    const bool held =
        query(display, root_of(display), &root, &child, &root_x, &root_y, &x, &y, &mask) != 0 &&
        (mask & shift_mask) != 0;
    close(display);
    return held;
}
