// A list of what the walk met besides the files it takes, kept short: a
// hostile sheet may name hundreds of thousands of files, and the report
// shows only the first few of them and a count of the rest.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

// How many entries a list keeps; the rest are only counted.
inline constexpr std::size_t most_noted = 100;

struct NoteList {
    std::vector<std::string> kept;  // the first most_noted entries, in the order met
    // For each kept entry, where it stands in the hierarchy as the project
    // writes it: byte strings that sort as the sheets are named, depth first
    // (the walk meets sibling sheets last-named first). "" when not known.
    std::vector<std::string> places;
    std::size_t count = 0;  // every entry, kept or not

    NoteList() = default;
    NoteList(std::initializer_list<std::string> entries) {
        for (const std::string& entry : entries)
            push_back(entry);
    }
    NoteList(const std::vector<std::string>& entries) {
        for (const std::string& entry : entries)
            push_back(entry);
    }
    void push_back(const std::string& entry, const std::string& place = {}) {
        if (kept.size() < most_noted) {
            kept.push_back(entry);
            places.push_back(place);
        }
        ++count;
    }
    // The kept entries in the hierarchy's order (those of one place in the
    // order met).
    std::vector<std::string> in_hierarchy_order() const;
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const std::string& operator[](std::size_t i) const { return kept[i]; }
    std::vector<std::string>::const_iterator begin() const { return kept.begin(); }
    std::vector<std::string>::const_iterator end() const { return kept.end(); }
};
