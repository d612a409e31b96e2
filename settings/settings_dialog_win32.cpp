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
constexpr RECT at(int x, int y, int width, int height) {
    return RECT{x, y, x + width, y + height};
}

enum class ControlFont { body, heading, footer };

// One control of the dialog: its class, its text among the dialog's texts
// (nullptr: an empty field), style, box in client pixels, id and font.
struct ControlRecord {
    const wchar_t* control_class;
    std::string SettingsDialogTexts::*text;
    DWORD style;
    RECT box;
    int id;
    ControlFont font;
};

// In creation order, which is also the tab order.
// clang-format off
constexpr ControlRecord dialog_controls[] = {
    {.control_class = L"STATIC", .text = &SettingsDialogTexts::heading, .style = SS_LEFT,
     .box = at(16, 14, 500, 20), .id = id_heading, .font = ControlFont::heading},
    {.control_class = L"STATIC", .text = &SettingsDialogTexts::intro, .style = SS_LEFT,
     .box = at(16, 40, 500, 36), .id = id_intro, .font = ControlFont::body},
    {.control_class = L"STATIC", .text = &SettingsDialogTexts::offsite, .style = SS_LEFT,
     .box = at(16, 80, 500, 36), .id = id_offsite, .font = ControlFont::body},
    {.control_class = L"STATIC", .text = &SettingsDialogTexts::save_first, .style = SS_LEFT,
     .box = at(16, 120, 500, 20), .id = id_save_first, .font = ControlFont::body},
    {.control_class = L"STATIC", .text = &SettingsDialogTexts::email, .style = SS_LEFT,
     .box = at(16, 152, 200, 18), .id = id_email_label, .font = ControlFont::body},
    {.control_class = L"EDIT", .text = nullptr, .style = edit_style,
     .box = at(16, 172, 500, 24), .id = id_email, .font = ControlFont::body},
    {.control_class = L"STATIC", .text = &SettingsDialogTexts::confirm_email, .style = SS_LEFT,
     .box = at(16, 204, 200, 18), .id = id_confirm_label, .font = ControlFont::body},
    {.control_class = L"EDIT", .text = nullptr, .style = edit_style,
     .box = at(16, 224, 500, 24), .id = id_confirm, .font = ControlFont::body},
    {.control_class = L"STATIC", .text = &SettingsDialogTexts::cda_link, .style = SS_NOTIFY,
     .box = at(16, 260, 500, 20), .id = id_cda_link, .font = ControlFont::body},
    {.control_class = L"STATIC", .text = &SettingsDialogTexts::learn_link, .style = SS_NOTIFY,
     .box = at(16, 284, 500, 20), .id = id_learn_link, .font = ControlFont::body},
    {.control_class = L"STATIC", .text = &SettingsDialogTexts::settings_hint, .style = SS_LEFT,
     .box = at(16, 316, 500, 36), .id = id_settings_hint, .font = ControlFont::body},
    {.control_class = L"BUTTON", .text = &SettingsDialogTexts::send, .style = send_style,
     .box = at(240, 366, 140, 30), .id = IDOK, .font = ControlFont::body},
    {.control_class = L"BUTTON", .text = &SettingsDialogTexts::cancel, .style = cancel_style,
     .box = at(390, 366, 120, 30), .id = IDCANCEL, .font = ControlFont::body},
    {.control_class = L"STATIC", .text = &SettingsDialogTexts::footer, .style = SS_LEFT,
     .box = at(16, 404, 500, 16), .id = id_footer, .font = ControlFont::footer},
};
// clang-format on

// The catalogue's texts read in the language's direction; the two address
// fields and the footer, fixed English with a path in it, stay left to right.
constexpr bool reads_in_language(const ControlRecord& control) {
    return control.text != nullptr && control.text != &SettingsDialogTexts::footer;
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

// The system's message font and the body font made from it (none without
// the metrics: the controls then keep the system font).
struct DialogFonts {
    bool have_metrics = false;
    LOGFONTW base{};
    HFONT body = nullptr;
};

// The font of a control; the heading and footer fonts are made on first use
// and kept in the state until clean_up.
HFONT font_for(ControlFont font, const DialogFonts& fonts, SettingsDialogState& state) {
    switch (font) {
        case ControlFont::body:
            return fonts.body;
        case ControlFont::heading:
            if (fonts.have_metrics && state.heading_font == nullptr) {
                LOGFONTW heading = fonts.base;
                heading.lfWeight = FW_BOLD;
                state.heading_font = CreateFontIndirectW(&heading);
            }
            return state.heading_font;
        case ControlFont::footer:
            if (fonts.have_metrics && state.footer_font == nullptr) {
                LOGFONTW footer = fonts.base;
                footer.lfHeight = footer.lfHeight * 85 / 100;  // x 0.85, truncated toward zero
                state.footer_font = CreateFontIndirectW(&footer);
            }
            return state.footer_font;
    }
    return nullptr;
}

// The window with its icons and controls, the state in its user data and
// both fields holding `email` when it is not empty; nullptr when the window
// could not be made.
HWND create_dialog(const SettingsDialogTexts& texts, const WindowIcons& icons,
                   const DialogFonts& fonts, SettingsDialogState& state, const std::string& email) {
    const bool right_to_left = is_right_to_left(state.catalog.language);
    const DWORD ex_style = right_to_left ? rtl_window_ex_style : 0;
    const DWORD text_ex_style = right_to_left ? rtl_text_ex_style : 0;
    const std::u16string caption = utf8_to_wide(texts.caption);
    HWND window = CreateWindowExW(ex_style, class_name, wide(caption), built_window_style,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 560, 478, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        return nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    set_window_icons(window, icons);

    for (const ControlRecord& control : dialog_controls) {
        const std::u16string text =
            control.text == nullptr ? std::u16string() : utf8_to_wide(texts.*control.text);
        HWND made = create_control(control.control_class, text, control.style,
                                   reads_in_language(control) ? text_ex_style : 0, control.box,
                                   window, control.id, font_for(control.font, fonts, state));
        if (control.id == id_email)
            state.email_field = made;
        if (control.id == id_confirm) {
            state.confirm_field = made;
            if (!email.empty()) {
                const std::u16string prefill = utf8_to_wide(email);
                SetWindowTextW(state.email_field, wide(prefill));
                SetWindowTextW(state.confirm_field, wide(prefill));
            }
        }
    }
    return window;
}

// Until the window is destroyed (or the loop fails); Tab, Enter and Escape
// work as in a dialog.
void run_message_loop(HWND window) {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// The window if it is still there (not shown, or the loop failed), then the
// fonts.
void clean_up(HWND window, const DialogFonts& fonts, const SettingsDialogState& state) {
    destroy_after_loop(window);
    delete_font(fonts.body);
    delete_font(state.heading_font);
    delete_font(state.footer_font);
}

}  // namespace

bool show_settings_dialog(const MessageCatalog& catalog, const std::string& cda_url,
                          const std::string& learn_url, const std::string& title_argument,
                          std::string& email) {
    const WindowIcons icons = register_built_window_class(class_name, settings_window_proc);

    DialogFonts fonts;
    fonts.have_metrics = message_font(fonts.base);
    fonts.body = fonts.have_metrics ? CreateFontIndirectW(&fonts.base) : nullptr;

    SettingsDialogState state{.catalog = catalog,
                              .cda_url = utf8_to_wide(cda_url),
                              .learn_url = utf8_to_wide(learn_url),
                              .email = {},
                              .saved = false,
                              .email_field = nullptr,
                              .confirm_field = nullptr,
                              .last_focus = nullptr,
                              .heading_font = nullptr,
                              .footer_font = nullptr};
    const SettingsDialogTexts texts = settings_dialog_texts(catalog, title_argument);

    HWND window = create_dialog(texts, icons, fonts, state, email);
    if (window == nullptr) {
        delete_font(fonts.body);
        return false;
    }
    bring_up(window, state.email_field);
    const bool visible = IsWindowVisible(window) != FALSE;
    if (visible)
        run_message_loop(window);
    else
        log_line("settings dialog is not visible after show - aborting rather than hanging");
    clean_up(window, fonts, state);
    if (!visible)
        return false;
    if (state.saved)
        email = state.email;
    return state.saved;
}
