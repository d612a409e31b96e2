// The upload's progress window, built in code like the settings dialog: a
// class of its own, a STATIC with the text, comctl32's progress bar and a
// Cancel button. A timer on this thread reads the counts that the upload's
// thread writes, and destroys the window once the upload is finished.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "common/text.hpp"
#include "common/wide_text.hpp"
#include "settings/built_window.hpp"
#include "upload/upload_window.hpp"

namespace {

constexpr int id_text = 100;
constexpr int id_bar = 101;
constexpr int id_waiting_text = 102;
constexpr int id_waiting_bar = 103;
constexpr UINT_PTR poll_timer = 1;
constexpr UINT poll_interval_ms = 50;
constexpr UINT marquee_step_ms = 30;
constexpr int bar_range = 10000;
// When the bar cannot run a marquee itself (comctl32 before version 6, as
// without a manifest on Windows), the timer moves it: a sweep of this many
// ticks that starts again from empty.
constexpr int pulse_ticks = 40;

constexpr int margin = 16;
constexpr int text_width = 400;
constexpr int line_height = 16;
constexpr int bar_height = 18;
constexpr int button_width = 120;  // the settings dialog's Cancel button
constexpr int button_height = 30;
constexpr int gap = 12;

// A file name with "&" in it is no mnemonic; a word longer than the line (a
// long file name) is broken where the line ends instead of being cut off.
constexpr DWORD text_style = SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL;
constexpr UINT measure_format = DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;
constexpr DWORD cancel_style = WS_TABSTOP | BS_PUSHBUTTON;
// Right to left the bars fill from the right.
constexpr DWORD rtl_bar_ex_style = WS_EX_LAYOUTRTL;
const wchar_t* const class_name = L"LumoUploadProgress";

static_assert(cancel_style == 0x00010000);
static_assert(text_style == 0x00002080 && PBS_MARQUEE == 0x08);

struct UploadWindowState {
    UploadProgress& progress;
    std::u16string waiting_text;
    DWORD text_ex_style = 0;
    DWORD bar_ex_style = 0;
    HFONT font = nullptr;
    HWND text = nullptr;
    HWND bar = nullptr;
    HWND cancel = nullptr;
    RECT text_box{};
    RECT bar_box{};
    bool waiting_shown = false;
    bool pulse = false;  // the timer moves the waiting bar
    int pulse_tick = 0;
    bool cancel_pressed = false;
};

UploadWindowState* state_of(HWND window) {
    return reinterpret_cast<UploadWindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void press_cancel(UploadWindowState& state) {
    if (state.cancel_pressed)
        return;
    state.cancel_pressed = true;
    EnableWindow(state.cancel, FALSE);
    cancel_upload(state.progress);
}

// The bar's share of the body sent so far, in 0..bar_range.
int sent_position(const UploadProgress& progress) {
    return static_cast<int>(sent_share(progress) * bar_range);
}

// The reply is awaited: a text and a bar of its own replace the sending ones.
void show_waiting(HWND window, UploadWindowState& state) {
    state.waiting_shown = true;
    ShowWindow(state.text, SW_HIDE);
    ShowWindow(state.bar, SW_HIDE);
    state.text = create_control(L"STATIC", state.waiting_text, text_style, state.text_ex_style,
                                state.text_box, window, id_waiting_text, state.font);
    state.bar = create_control(PROGRESS_CLASSW, u"", PBS_MARQUEE, state.bar_ex_style, state.bar_box,
                               window, id_waiting_bar, nullptr);
    // Older progress bars do not know the message and answer 0.
    state.pulse = SendMessageW(state.bar, PBM_SETMARQUEE, TRUE, marquee_step_ms) == 0;
    if (state.pulse)
        SendMessageW(state.bar, PBM_SETRANGE32, 0, pulse_ticks);
}

void poll(HWND window, UploadWindowState& state) {
    if (upload_finished(state.progress)) {
        DestroyWindow(window);
        return;
    }
    if (!state.waiting_shown && state.progress.waiting)
        show_waiting(window, state);
    if (!state.waiting_shown) {
        SendMessageW(state.bar, PBM_SETPOS, static_cast<WPARAM>(sent_position(state.progress)), 0);
    } else if (state.pulse) {
        state.pulse_tick = (state.pulse_tick + 1) % (pulse_ticks + 1);
        SendMessageW(state.bar, PBM_SETPOS, static_cast<WPARAM>(state.pulse_tick), 0);
    }
}

LRESULT CALLBACK upload_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    UploadWindowState* state = state_of(window);
    switch (message) {
        case WM_DESTROY:
            KillTimer(window, poll_timer);
            PostQuitMessage(0);
            return 0;
        case WM_CLOSE:
            // The close box cancels; the window goes when the upload has ended.
            if (state != nullptr)
                press_cancel(*state);
            return 0;
        case WM_TIMER:
            if (state != nullptr && wparam == poll_timer) {
                poll(window, *state);
                return 0;
            }
            break;
        case WM_COMMAND:
            if (state != nullptr && LOWORD(wparam) == IDCANCEL) {
                press_cancel(*state);
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wparam);
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The height the text takes in the window's font, wrapped at text_width.
int text_height(const std::u16string& text, HFONT font, bool right_to_left) {
    HDC dc = GetDC(nullptr);
    if (dc == nullptr)
        return 2 * line_height;
    HGDIOBJ before = font != nullptr ? SelectObject(dc, font) : nullptr;
    RECT box{0, 0, text_width, 0};
    DrawTextW(dc, wide(text), -1, &box, measure_format | (right_to_left ? DT_RTLREADING : 0));
    if (before != nullptr)
        SelectObject(dc, before);
    ReleaseDC(nullptr, dc);
    return box.bottom > line_height ? static_cast<int>(box.bottom) : line_height;
}

// Puts the window's client area of `width` x `height` in the middle of the
// work area.
void place(HWND window, int width, int height, DWORD ex_style) {
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, built_window_style, FALSE, ex_style);
    const int outer_width = frame.right - frame.left;
    const int outer_height = frame.bottom - frame.top;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int x = work.left + (work.right - work.left - outer_width) / 2;
    const int y = work.top + (work.bottom - work.top - outer_height) / 2;
    SetWindowPos(window, nullptr, x, y, outer_width, outer_height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The message loop until the window is destroyed. Escape cancels. There is
// no dialog manager: Return must not press Cancel by accident.
void run_loop(HWND window, UploadWindowState& state) {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE &&
            (message.hwnd == window || IsChild(window, message.hwnd))) {
            press_cancel(state);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Shows the window and runs it until the upload is finished; false when it
// could not be made.
bool run_window(const UploadWindowTexts& texts, UploadProgress& progress) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    if (!InitCommonControlsEx(&controls))
        return false;
    const WindowIcons icons = register_built_window_class(class_name, upload_window_proc);

    LOGFONTW message{};
    // Without the metrics the controls keep the system font.
    HFONT font = message_font(message) ? CreateFontIndirectW(&message) : nullptr;

    UploadWindowState state{progress, utf8_to_wide(texts.waiting)};
    const bool rtl = texts.right_to_left;
    state.text_ex_style = rtl ? rtl_text_ex_style : 0;
    state.bar_ex_style = rtl ? rtl_bar_ex_style : 0;
    state.font = font;
    const DWORD ex_style = rtl ? rtl_window_ex_style : 0;

    // Room for the longer of the two texts, so the window keeps its size
    // when the text changes.
    const std::u16string sending = utf8_to_wide(texts.sending);
    const int height =
        std::max(text_height(sending, font, rtl), text_height(state.waiting_text, font, rtl));
    state.text_box = RECT{margin, margin, margin + text_width, margin + height};
    const int bar_top = state.text_box.bottom + gap;
    state.bar_box = RECT{margin, bar_top, margin + text_width, bar_top + bar_height};
    const int button_top = state.bar_box.bottom + margin;
    const RECT button_box{margin + text_width - button_width, button_top, margin + text_width,
                          button_top + button_height};

    const std::u16string caption = utf8_to_wide(texts.caption);
    HWND window =
        CreateWindowExW(ex_style, class_name, wide(caption), built_window_style, CW_USEDEFAULT,
                        CW_USEDEFAULT, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        delete_font(font);
        return false;
    }
    place(window, 2 * margin + text_width, button_box.bottom + margin, ex_style);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    set_window_icons(window, icons);

    state.text = create_control(L"STATIC", sending, text_style, state.text_ex_style, state.text_box,
                                window, id_text, font);
    state.bar = create_control(PROGRESS_CLASSW, u"", 0, state.bar_ex_style, state.bar_box, window,
                               id_bar, nullptr);
    SendMessageW(state.bar, PBM_SETRANGE32, 0, bar_range);
    state.cancel = create_control(L"BUTTON", utf8_to_wide(texts.cancel), cancel_style,
                                  state.text_ex_style, button_box, window, IDCANCEL, font);

    SendMessageW(state.bar, PBM_SETPOS, static_cast<WPARAM>(sent_position(progress)), 0);

    SetTimer(window, poll_timer, poll_interval_ms, nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    run_loop(window, state);
    // The loop failed (-1).
    destroy_after_loop(window);
    delete_font(font);
    return true;
}

}  // namespace

void show_upload_window(const UploadWindowTexts& texts, UploadProgress& progress) {
    run_window(texts, progress);
    // Whether or not the window could be shown, this returns only once the
    // upload is finished.
    wait_until_finished(progress);
}
