// The last stage of the interactive run: consent on first use, upload, then
// the browser, or the archive left ready for a manual upload.
#pragma once
#include <string>

// Appends every outcome to `report`; returns nothing and throws nothing.
void submit_archive(const std::u16string& archive_path, std::string& report);
