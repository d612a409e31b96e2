// The settings dialog as a window built in code: its own class, the standard
// STATIC, EDIT and BUTTON controls, no dialog template, and its own message
// loop until the window is destroyed.
#include <windows.h>

#include <shellapi.h>

#include <cstring>

#include "common/run_log.hpp"
#include "common/wide_text.hpp"
#include "settings/built_window.hpp"
#include "settings/settings_dialog.hpp"

namespace {

// The window procedure tells the links and the footer apart by these numbers. Send and Cancel use
// the system's IDOK (1) and IDCANCEL (2) instead, so no id here may take either value.
constexpr int id_heading = 99;
constexpr int id_intro = 100;
constexpr int id_email_label = 101;
constexpr int id_confirm_label = 102;
constexpr int id_offsite = 103;
constexpr int id_settings_hint = 104;
constexpr int id_save_first = 105;
constexpr int id_footer = 106;
constexpr int id_email = 200;
constexpr int id_confirm = 201;
constexpr int id_cda_link = 400;
constexpr int id_learn_link = 401;

// Without ES_AUTOHSCROLL an edit control accepts no more text than fits its visible width.
constexpr DWORD edit_style = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD send_style = WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD cancel_style = WS_TABSTOP | BS_PUSHBUTTON;
// Right to left, the catalogue's texts are mirrored with the window and
// read right to left; the two address fields and the English footer stay
// left to right (an address is Latin text in every language) at their
// mirrored places.
constexpr UINT rtl_box_style = MB_RTLREADING | MB_RIGHT;
constexpr COLORREF link_colour = RGB(0, 90, 190);
// One unit more than Send looks at, for the terminating null: 511 + 1 = 512.
constexpr int field_buffer_units = static_cast<int>(max_email_units) + 1;
const wchar_t* const class_name = L"LumoSettings";

static_assert(edit_style == 0x00810080 && send_style == 0x00010001 && cancel_style == 0x00010000);
// A COLORREF holds blue, green and red from high byte to low: 190 is 0xBE, 90 is 0x5A and red is
// 0.
static_assert(link_colour == 0x00BE5A00);
static_assert(rtl_box_style == 0x00180000);

// Shared by show_settings_dialog, which keeps it on its stack, and the window procedure, which
// reaches it through the window's user data. It must therefore outlive the window, and the
// catalogue it refers to must outlive both. `saved` is set by an accepted Send alone; every other
// way out leaves it false.
struct SettingsDialogState {
    const MessageCatalog& catalog;
    std::u16string cda_url;
    std::u16string learn_url;
    std::string email;
    bool saved = false;
    HWND email_field = nullptr;
    HWND confirm_field = nullptr;
    HWND last_focus = nullptr;  // the control that had the keyboard when the window lost it
    HFONT heading_font = nullptr;
    HFONT footer_font = nullptr;
};

// The box of `width` x `height` at (x, y).
RECT at(int x, int y, int width, int height) {
    // RECT wants edges, not sizes: at(16, 172, 500, 24) gives right 516 and bottom 196.
    return RECT{x, y, x + width, y + height};
}

// Null until show_settings_dialog stores the pointer, which it can do only after CreateWindowExW
// has returned. Messages sent during creation see null, hence the checks in the window procedure.
SettingsDialogState* state_of(HWND window) {
    return reinterpret_cast<SettingsDialogState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The zeroed buffer makes an empty field, or a failed read, come back as an empty string.
std::string field_text(HWND field) {
    wchar_t buffer[field_buffer_units];
    std::memset(buffer, 0, sizeof buffer);
    // Copies at most 511 units and a null, so a longer text is cut here just where check_send
    // would cut it.
    GetWindowTextW(field, buffer, field_buffer_units);
    return wide_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(buffer)));
}

// A warning owned by the dialog, in the catalogue's direction.
void warn(HWND window, const SettingsDialogState& state, const char* key) {
    std::u16string text = utf8_to_wide(lookup_text(state.catalog, key));
    UINT direction = is_right_to_left(state.catalog.language) ? rtl_box_style : 0;
    // The box is modal to the dialog: this call returns once the user has dismissed it, and the
    // dialog is then activated again through WM_ACTIVATE.
    MessageBoxW(window, wide(text), L"Brivanel", MB_ICONWARNING | MB_OK | direction);
}

// Both warnings leave the window and the typed text as they are, so the user can correct and send
// again. Only an accepted address ends the dialog.
void press_send(HWND window, SettingsDialogState& state) {
    SendCheck check = check_send(field_text(state.email_field), field_text(state.confirm_field));
    switch (check.verdict) {
        case SendVerdict::mismatch:
            warn(window, state, "email_mismatch");
            break;
        case SendVerdict::no_address:
            warn(window, state, "email_invalid");
            // Back to the start: the address is typed into the first field.
            state.last_focus = state.email_field;
            SetFocus(state.email_field);
            break;
        case SendVerdict::accepted:
            state.email = check.email;
            state.saved = true;
            // Sends WM_DESTROY before it returns, which posts the quit message for the loop. The
            // fields no longer exist afterwards, but `state` does, because it belongs to
            // show_settings_dialog.
            DestroyWindow(window);
            break;
    }
}

void open_link(const std::u16string& url) {
    if (url.empty())
        return;
    ShellExecuteW(nullptr, L"open", wide(url), nullptr, nullptr, SW_SHOWNORMAL);
}

// Cases that return have dealt with the message; those that break fall through to DefWindowProcW.
// The close box, Cancel and an accepted Send all end in DestroyWindow, so WM_DESTROY is the one
// place that stops the message loop.
LRESULT CALLBACK settings_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    SettingsDialogState* state = state_of(window);
    switch (message) {
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_ACTIVATE: {
            // As a dialog does: the keyboard goes back to the control that had
            // it (after a warning box, after switching windows), not to the
            // window itself, where typing would reach no field.
            if (state == nullptr)
                break;
            // The high word of wparam carries the minimised state, so only the low word is
            // compared. IsChild keeps out a focus that is not on one of this window's controls.
            if (LOWORD(wparam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus != nullptr && IsChild(window, focus))
                    state->last_focus = focus;
            } else {
                // Nothing has been remembered at the first activation, so the keyboard then goes
                // to the e-mail field.
                SetFocus(state->last_focus != nullptr ? state->last_focus : state->email_field);
            }
            return 0;
        }
        // A child control offers this message to its parent first, with its own handle in wparam.
        // Returning TRUE ends the handling, so the control does not put the arrow back over the
        // hand.
        case WM_SETCURSOR: {
            if (state != nullptr) {
                int id = GetDlgCtrlID(reinterpret_cast<HWND>(wparam));
                if (id == id_cda_link || id == id_learn_link) {
                    SetCursor(LoadCursorW(nullptr, IDC_HAND));
                    return TRUE;
                }
            }
            break;
        }
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wparam);
            if (state != nullptr) {
                int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
                if (id == id_cda_link || id == id_learn_link)
                    SetTextColor(dc, link_colour);
                if (id == id_footer)
                    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
            }
            SetBkMode(dc, TRANSPARENT);
            // The brush fills the background behind the text, matching the transparent text mode.
            // System colour brushes belong to the system and must not be deleted.
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        case WM_COMMAND: {
            if (state == nullptr)
                break;
            // The low word is the control's id, the high word its notification code.
            // IsDialogMessageW turns Enter in a field into IDOK and Escape into IDCANCEL, so keys
            // and buttons share the branches below.
            int id = LOWORD(wparam);
            if (id == IDOK) {
                press_send(window, *state);
                return 0;
            }
            if (id == IDCANCEL) {
                DestroyWindow(window);
                return 0;
            }
            if (id == id_cda_link || id == id_learn_link) {
                // An SS_NOTIFY label also reports double clicks and being enabled or disabled.
                // Testing the code means a double click opens the page once, on its first click.
                if (HIWORD(wparam) == STN_CLICKED) {
                    open_link(id == id_cda_link ? state->cda_url : state->learn_url);
                }
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Makes the window the visible, topmost-then-normal foreground window with
// the keyboard in the e-mail field.
void bring_up(HWND window, HWND email_field) {
    ShowWindow(window, SW_SHOW);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    // A process's first ShowWindow may follow the show state its launcher passed instead of the
    // argument, so a program started hidden needs this second call.
    ShowWindow(window, SW_SHOW);
    // Going topmost and back lifts the window above the other normal windows even if the system
    // refuses SetForegroundWindow, without leaving it permanently on top.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    BringWindowToTop(window);
    SetForegroundWindow(window);
    SetFocus(email_field);
}

}  // namespace

bool show_settings_dialog(const MessageCatalog& catalog, const std::string& cda_url,
                          const std::string& learn_url, const std::string& title_argument,
                          std::string& email) {
    const WindowIcons icons = register_built_window_class(class_name, settings_window_proc);

    LOGFONTW base{};
    const bool have_metrics = message_font(base);
    // Without the metrics the controls keep the system font.
    HFONT body_font = have_metrics ? CreateFontIndirectW(&base) : nullptr;

    // Filled by position, so the values must follow the order of the struct's fields. The address
    // starts empty; the prefill goes to the controls only.
    SettingsDialogState state{catalog,
                              utf8_to_wide(cda_url),
                              utf8_to_wide(learn_url),
                              "",
                              false,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};
    SettingsDialogTexts texts = settings_dialog_texts(catalog, title_argument);

    bool right_to_left = is_right_to_left(catalog.language);
    DWORD ex_style = right_to_left ? rtl_window_ex_style : 0;
    DWORD text_ex_style = right_to_left ? rtl_text_ex_style : 0;
    std::u16string caption = utf8_to_wide(texts.caption);
    // 560 x 478 includes the frame and caption, while the controls are placed in client
    // coordinates. The lowest, the footer, ends at 404 + 16 = 420, so a control added below it
    // needs a taller window.
    HWND window = CreateWindowExW(ex_style, class_name, wide(caption), built_window_style,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 560, 478, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        // The other two fonts are not made yet, so this is the only one to release.
        delete_font(body_font);
        return false;
    }
    // From here on the window procedure can reach `state`, so the window must be destroyed before
    // this function returns.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    set_window_icons(window, icons);

    if (have_metrics) {
        LOGFONTW heading = base;
        heading.lfWeight = FW_BOLD;
        state.heading_font = CreateFontIndirectW(&heading);
    }
    // SS_LEFT wraps at the given width and clips what exceeds the height, so the longer texts get
    // boxes 36 high. Creation order is also the Tab order: the two fields, Send, Cancel.
    auto label = [&](int id, const std::string& text, int y, int width, int height, HFONT font) {
        create_control(L"STATIC", utf8_to_wide(text), SS_LEFT, text_ex_style,
                       at(16, y, width, height), window, id, font);
    };
    label(id_heading, texts.heading, 14, 500, 20, state.heading_font);
    label(id_intro, texts.intro, 40, 500, 36, body_font);
    label(id_offsite, texts.offsite, 80, 500, 36, body_font);
    label(id_save_first, texts.save_first, 120, 500, 20, body_font);
    label(id_email_label, texts.email, 152, 200, 18, body_font);
    state.email_field = create_control(L"EDIT", u"", edit_style, 0, at(16, 172, 500, 24), window,
                                       id_email, body_font);
    label(id_confirm_label, texts.confirm_email, 204, 200, 18, body_font);
    state.confirm_field = create_control(L"EDIT", u"", edit_style, 0, at(16, 224, 500, 24), window,
                                         id_confirm, body_font);
    // Both fields get the same text, so a stored address holding an at sign can be sent without
    // retyping.
    if (!email.empty()) {
        std::u16string prefill = utf8_to_wide(email);
        SetWindowTextW(state.email_field, wide(prefill));
        SetWindowTextW(state.confirm_field, wide(prefill));
    }
    // Without SS_NOTIFY a static control reports no clicks and lets the mouse through to the
    // window, so neither the link nor its hand cursor would work.
    create_control(L"STATIC", utf8_to_wide(texts.cda_link), SS_NOTIFY, text_ex_style,
                   at(16, 260, 500, 20), window, id_cda_link, body_font);
    create_control(L"STATIC", utf8_to_wide(texts.learn_link), SS_NOTIFY, text_ex_style,
                   at(16, 284, 500, 20), window, id_learn_link, body_font);
    label(id_settings_hint, texts.settings_hint, 316, 500, 36, body_font);
    create_control(L"BUTTON", utf8_to_wide(texts.send), send_style, text_ex_style,
                   at(240, 366, 140, 30), window, IDOK, body_font);
    create_control(L"BUTTON", utf8_to_wide(texts.cancel), cancel_style, text_ex_style,
                   at(390, 366, 120, 30), window, IDCANCEL, body_font);
    if (have_metrics) {
        LOGFONTW footer = base;
        // Multiplied first, since 85 / 100 alone is 0 in integers. A height of -12 becomes -1020 /
        // 100 = -10.
        footer.lfHeight = footer.lfHeight * 85 / 100;  // x 0.85, truncated toward zero
        state.footer_font = CreateFontIndirectW(&footer);
    }
    // The footer is fixed English with a path in it: left to right, like the fields.
    create_control(L"STATIC", utf8_to_wide(texts.footer), SS_LEFT, 0, at(16, 404, 500, 16), window,
                   id_footer, state.footer_font);

    bring_up(window, state.email_field);

    bool visible = IsWindowVisible(window) != FALSE;
    if (!visible) {
        log_line("settings dialog is not visible after show - aborting rather than hanging");
    } else {
        MSG message;
        // GetMessageW gives 0 for the quit message and -1 on failure, so the test is for more than
        // zero.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            // Supplies Tab, Enter and Escape, which a window outside the dialog manager lacks. A
            // message it has handled must not be dispatched again.
            if (!IsDialogMessageW(window, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    // Not shown, or the loop failed (-1).
    destroy_after_loop(window);

    // Deleted only after the window, whose controls draw with these fonts until they are
    // destroyed.
    delete_font(body_font);
    delete_font(state.heading_font);
    delete_font(state.footer_font);
    if (!visible)
        return false;
    // The caller's address is touched only after an accepted Send, and receives the text as
    // check_send cut it.
    if (state.saved)
        email = state.email;
    return state.saved;
}
