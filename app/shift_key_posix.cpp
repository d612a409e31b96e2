#include "app/shift_key.hpp"

bool shift_key_held() {
    return false;
}
