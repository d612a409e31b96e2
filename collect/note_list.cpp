/*
 * Sorts the kept entries by their places into a copy, leaving the list as it was.
 */
#include "collect/note_list.hpp"

#include <algorithm>
#include <numeric>

std::vector<std::string> NoteList::in_hierarchy_order() const {
    std::vector<std::size_t> order(kept.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts indices because kept and places run in parallel: places "b", "a", "a" give 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return places[a] < places[b]; });
    std::vector<std::string> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order)
        sorted.push_back(kept[i]);
    return sorted;
}
