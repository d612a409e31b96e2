#include "app/shift_key.hpp"
#include "settings/desktop.hpp"

bool shift_key_held() {
    return desktop_session() && desktop_shift_held();
}
