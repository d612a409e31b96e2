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
    std::size_t count = 0;          // every entry, kept or not

    NoteList() = default;
    NoteList(std::initializer_list<std::string> entries) {
        for (const std::string& entry : entries)
            push_back(entry);
    }
    NoteList(const std::vector<std::string>& entries) {
        for (const std::string& entry : entries)
            push_back(entry);
    }
    void push_back(const std::string& entry) {
        if (kept.size() < most_noted)
            kept.push_back(entry);
        ++count;
    }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const std::string& operator[](std::size_t i) const { return kept[i]; }
    std::vector<std::string>::const_iterator begin() const { return kept.begin(); }
    std::vector<std::string>::const_iterator end() const { return kept.end(); }
};
