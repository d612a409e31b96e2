// The upload's progress window, built in code like the settings dialog: a
// class of its own, a STATIC with the text, comctl32's progress bar, a
// STATIC with the amounts and a Cancel button. A timer on this thread reads
// the counts that the upload's thread writes, and destroys the window once
// the upload is finished. The window appears without taking the keyboard
// from the program the user is typing into, centred over the window that
// was in front when the program started (KiCad's).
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
constexpr int id_amount = 104;
constexpr UINT_PTR poll_timer = 1;
constexpr UINT poll_interval_ms = 50;
constexpr int bar_range = 10000;
// While the reply is awaited the bar is drawn here: a segment of a quarter
// of its width that moves from one end to the other and back, a trip of
// this many ticks each way. A bar that filled up again and again would look
// like one upload after another; comctl32's own moving bar (the marquee)
// needs version 6, which only a manifest selects.
constexpr int sweep_ticks = 40;
constexpr int segment_share = 4;

constexpr int margin = 16;
constexpr int text_width = 400;
constexpr int line_height = 16;
constexpr int bar_height = 18;
constexpr int amount_height = 16;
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
static_assert(text_style == 0x00002080);

// The window in front as the program starts: the window whose button
// started it. Read before anything of the program's own is shown.
const HWND front_at_start = GetForegroundWindow();

struct UploadWindowState {
    const UploadWindowTexts& texts;
    UploadProgress& progress;
    std::u16string waiting_text;
    DWORD text_ex_style = 0;
    DWORD bar_ex_style = 0;
    HFONT font = nullptr;
    HWND text = nullptr;
    HWND bar = nullptr;
    HWND amount = nullptr;
    HWND cancel = nullptr;
    RECT text_box{};
    RECT bar_box{};
    std::string amount_shown{};
    bool waiting_shown = false;
    int sweep_tick = 0;  // the waiting bar's place on its way there and back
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

// The reply is awaited: a text and a bar of its own replace the sending ones.
void show_waiting(HWND window, UploadWindowState& state) {
    state.waiting_shown = true;
    ShowWindow(state.text, SW_HIDE);
    ShowWindow(state.bar, SW_HIDE);
    state.text = create_control(L"STATIC", state.waiting_text, text_style, state.text_ex_style,
                                state.text_box, window, id_waiting_text, state.font);
    state.bar = create_control(L"STATIC", u"", SS_OWNERDRAW, state.bar_ex_style, state.bar_box,
                               window, id_waiting_bar, nullptr);
}

// The waiting bar: a sunken frame and the segment at its place. Right to
// left the control is mirrored, and so is the way there and back.
void draw_waiting_bar(const DRAWITEMSTRUCT& item, int tick) {
    RECT frame = item.rcItem;
    FillRect(item.hDC, &frame, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(item.hDC, &frame, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    const int width = frame.right - frame.left;
    const int segment = std::max(1, width / segment_share);
    // 0 .. sweep_ticks one way, then back.
    const int step = tick <= sweep_ticks ? tick : 2 * sweep_ticks - tick;
    const int left = frame.left + (width - segment) * step / sweep_ticks;
    RECT moving{left, frame.top, left + segment, frame.bottom};
    FillRect(item.hDC, &moving, GetSysColorBrush(COLOR_HIGHLIGHT));
}

void show_amount(UploadWindowState& state, const std::string& amount) {
    if (amount == state.amount_shown)
        return;
    state.amount_shown = amount;
    SetWindowTextW(state.amount, wide(utf8_to_wide(amount)));
}

void poll(HWND window, UploadWindowState& state) {
    const UploadView view = upload_window_view(state.texts, state.progress);
    if (view.finished) {
        DestroyWindow(window);
        return;
    }
    if (!state.waiting_shown && view.waiting)
        show_waiting(window, state);
    if (!state.waiting_shown) {
        SendMessageW(state.bar, PBM_SETPOS, static_cast<WPARAM>(view.fraction * bar_range), 0);
    } else {
        state.sweep_tick = (state.sweep_tick + 1) % (2 * sweep_ticks);
        InvalidateRect(state.bar, nullptr, FALSE);
    }
    show_amount(state, view.amount);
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
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
            if (state != nullptr && item != nullptr && item->CtlID == id_waiting_bar) {
                draw_waiting_bar(*item, state->sweep_tick);
                return TRUE;
            }
            break;
        }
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
// window that was in front at the start, kept inside the work area of its
// monitor; in the middle of the work area when there was none.
void place(HWND window, int width, int height, DWORD ex_style) {
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, built_window_style, FALSE, ex_style);
    const int outer_width = frame.right - frame.left;
    const int outer_height = frame.bottom - frame.top;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT over = work;
    RECT front{};
    if (front_at_start != nullptr && IsWindow(front_at_start) && !IsIconic(front_at_start) &&
        GetWindowRect(front_at_start, &front) && front.right > front.left) {
        over = front;
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (GetMonitorInfoW(MonitorFromWindow(front_at_start, MONITOR_DEFAULTTONEAREST), &monitor))
            work = monitor.rcWork;
    }
    int x = over.left + (over.right - over.left - outer_width) / 2;
    int y = over.top + (over.bottom - over.top - outer_height) / 2;
    x = std::clamp(
        x, static_cast<int>(work.left),
        std::max(static_cast<int>(work.left), static_cast<int>(work.right) - outer_width));
    y = std::clamp(
        y, static_cast<int>(work.top),
        std::max(static_cast<int>(work.top), static_cast<int>(work.bottom) - outer_height));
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

// Where the text shows the file name shortened, the whole name is the
// tooltip of the text's box. The tool lies on the window itself, since a
// STATIC without SS_NOTIFY lets the pointer's messages through to it; the
// record's size is comctl32 5's, which is what runs without a manifest.
void add_name_tooltip(HWND window, const UploadWindowTexts& texts, const RECT& text_box) {
    if (texts.file_name.empty() || texts.sending.find(texts.file_name) != std::string::npos)
        return;
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, L"", WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    if (tip == nullptr)
        return;
    std::u16string name = utf8_to_wide(texts.file_name);
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_SUBCLASS | (texts.right_to_left ? TTF_RTLREADING : 0);
    tool.hwnd = window;
    tool.uId = 1;
    tool.rect = text_box;
    tool.lpszText = reinterpret_cast<LPWSTR>(name.data());
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Shows the window and runs it until the upload is finished; false when it
// could not be made.
bool run_window(const UploadWindowTexts& texts, UploadProgress& progress) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    if (!InitCommonControlsEx(&controls))
        return false;
    const WindowIcons icons = register_built_window_class(class_name, upload_window_proc);

    LOGFONTW message{};
    // Without the metrics the controls keep the system font.
    HFONT font = message_font(message) ? CreateFontIndirectW(&message) : nullptr;

    UploadWindowState state{texts, progress, utf8_to_wide(texts.waiting)};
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
    const int amount_top = state.bar_box.bottom + gap / 2;
    const RECT amount_box{margin, amount_top, margin + text_width, amount_top + amount_height};
    const int button_top = amount_box.bottom + margin;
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
    state.amount = create_control(L"STATIC", u"", SS_LEFT | SS_NOPREFIX, state.text_ex_style,
                                  amount_box, window, id_amount, font);
    state.cancel = create_control(L"BUTTON", utf8_to_wide(texts.cancel), cancel_style,
                                  state.text_ex_style, button_box, window, IDCANCEL, font);
    add_name_tooltip(window, texts, state.text_box);

    poll(window, state);

    SetTimer(window, poll_timer, poll_interval_ms, nullptr);
    // Shown, not activated: keys typed into KiCad stay KiCad's. A click
    // gives the window the keyboard, and Escape then cancels.
    ShowWindow(window, SW_SHOWNOACTIVATE);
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
