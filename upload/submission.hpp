// The last stage of the interactive run: consent on first use, upload, then
// the browser, or the archive left ready for a manual upload.
#pragma once
#include <string>

// Appends every outcome to `report` and throws nothing. Returns the page's
// address when the upload succeeded but no browser could be started (the
// address is then on the clipboard); empty otherwise.
std::string submit_archive(const std::u16string& archive_path, std::string& report);
