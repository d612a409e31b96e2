// What the Windows program's windows built in code share (the settings
// dialog, the upload's progress window): their frame and right-to-left
// styles, class, icons, font, controls and the end of their message loop.
// Windows only: built_window_win32.cpp.
#pragma once
#include <windows.h>

#include <string>

inline constexpr DWORD built_window_style = WS_CAPTION | WS_SYSMENU;
// Right to left: the window is mirrored but passes no layout on, so that each
// control chooses its own; text controls read right to left.
inline constexpr DWORD rtl_window_ex_style = WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT;
inline constexpr DWORD rtl_text_ex_style = WS_EX_LAYOUTRTL | WS_EX_RTLREADING;

struct WindowIcons {
    HICON large_icon = nullptr;  // nullptr when the program has none
    HICON small_icon = nullptr;
};

// Registers the window class `class_name` with `procedure` and the program's
// icon (a second registration in the same process fails; the first class
// stays); the icons for the window's title bar.
WindowIcons register_built_window_class(const wchar_t* class_name, WNDPROC procedure);

// Gives the window its icons.
void set_window_icons(HWND window, const WindowIcons& icons);

// The system's message box font; false when the system does not tell (the
// controls then keep the system font).
bool message_font(LOGFONTW& font);

// A visible child control in `box` with its own id and, unless nullptr, `font`.
HWND create_control(const wchar_t* control_class, const std::u16string& text, DWORD style,
                    DWORD ex_style, const RECT& box, HWND parent, int id, HFONT font);

// After the message loop: a window that is still there (never shown, or the
// loop failed) must not outlive the state it points to. It is destroyed, and
// the quit message its WM_DESTROY posts is taken back so that it cannot end a
// later loop of this thread (a message box).
void destroy_after_loop(HWND window);

void delete_font(HFONT font);
