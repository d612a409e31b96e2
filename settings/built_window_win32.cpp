/*
 * Wraps the Win32 calls that windows built in code have in common. A caller registers its class
 * and keeps the returned icons for set_window_icons, then adds controls in a font made from what
 * message_font describes. Once its message loop is over, destroy_after_loop and delete_font clean
 * up. Nothing is stored here between calls; the handles stay with the caller.
 */
#include "settings/built_window.hpp"

#include "common/wide_text.hpp"

namespace {

constexpr UINT metrics_size = 504;  // NONCLIENTMETRICSW with iPaddedBorderWidth

// WS_CAPTION 0x00C00000 and WS_SYSMENU 0x00080000 combine to 0x00C80000.
static_assert(built_window_style == 0x00C80000);
static_assert(rtl_window_ex_style == 0x00500000 && rtl_text_ex_style == 0x00402000);
// The system fills as many bytes as cbSize announces, so the structure must hold at least that
// many.
static_assert(sizeof(NONCLIENTMETRICSW) >= metrics_size);

HICON load_app_icon(HINSTANCE instance, int width_metric, int height_metric) {
    // Shared: the system owns the handle, so repeated windows reuse it.
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                         GetSystemMetrics(width_metric),
                                         GetSystemMetrics(height_metric), LR_SHARED));
}

}  // namespace

WindowIcons register_built_window_class(const wchar_t* class_name, WNDPROC procedure) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WindowIcons icons{load_app_icon(instance, SM_CXICON, SM_CYICON),
                      load_app_icon(instance, SM_CXSMICON, SM_CYSMICON)};
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hIcon = icons.large_icon;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class brush given as a system colour is its index plus one, which keeps 0 free to mean no
    // brush.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    window_class.lpszClassName = class_name;
    RegisterClassW(&window_class);
    return icons;
}

void set_window_icons(HWND window, const WindowIcons& icons) {
    if (icons.large_icon != nullptr)
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.large_icon));
    if (icons.small_icon != nullptr)
        SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons.small_icon));
}

bool message_font(LOGFONTW& font) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = metrics_size;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics_size, &metrics, 0))
        return false;
    font = metrics.lfMessageFont;
    return true;
}

HWND create_control(const wchar_t* control_class, const std::u16string& text, DWORD style,
                    DWORD ex_style, const RECT& box, HWND parent, int id, HFONT font) {
    // `box` holds edges but the call wants a size: left 10 and right 110 give width 100. For a
    // child window the menu argument carries the control's id.
    HWND control = CreateWindowExW(
        ex_style, control_class, wide(text), WS_CHILD | WS_VISIBLE | style, box.left, box.top,
        box.right - box.left, box.bottom - box.top, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (control != nullptr && font != nullptr)
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return control;
}

void destroy_after_loop(HWND window) {
    if (!IsWindow(window))
        return;
    // Cleared first because DestroyWindow runs the window procedure, which then finds 0 here
    // instead of a pointer to the caller's state.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    MSG quit;
    // The filter admits WM_QUIT alone, so posted messages for other windows stay queued.
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

void delete_font(HFONT font) {
    if (font != nullptr)
        DeleteObject(font);
}
