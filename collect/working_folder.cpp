#include "collect/working_folder.hpp"

#include "common/paths.hpp"

std::u16string folder_below(std::u16string base, const std::u16string& name) {
    // TEMP may end in a separator ("C:\Temp\"); do not double it.
    if (!base.empty() && (base.back() == u'\\' || base.back() == u'/'))
        base.pop_back();
    return base + path_separator_wide + name;
}
