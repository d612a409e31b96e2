// The texts of the boxes the interactive run shows, in the user's language
// from the message catalogue. The run log keeps its English report.
#pragma once
#include <string>
#include <vector>

#include "app/question_box.hpp"
#include "collect/sheet_walk.hpp"
#include "settings/message_catalog.hpp"

// The catalogue of lumo.json's `lang` when that file checked out, else of the
// user's locale; English for whatever the chosen file lacks.
MessageCatalog box_catalogue();

// Before anything is sent while KiCad holds changes of sheets that are not
// saved: which sheets, that the saved version is what is sent, and whether
// to send it now ("Send the saved version" / "Don't send").
Question unsaved_changes_question(const MessageCatalog& catalog, const NoteList& sheets,
                                  const std::string& project_folder);

// Before an archive that leaves things out is sent: each group of what the
// walk left out (sheets that could not be read, references that name no
// schematic or a share or device, files that are no KiCad files, names that
// are not UTF-8, sheets in the KiCad 5 form) under its own heading with the
// first of them (relative to `project_folder` where inside it), then
// whether to send the rest ("Send without them" / "Don't send").
Question left_out_question(const MessageCatalog& catalog, const WalkNotes& notes,
                           const std::string& project_folder);

// Before sheets from outside the project folder leave the computer: how many
// there are, the first of them, and whether to send them too ("Send them
// too" / "Don't send").
Question outside_sheets_question(const MessageCatalog& catalog, const NoteList& sheets,
                                 const std::string& project_folder);

// A question of `text` with the buttons named by the catalogue's
// `proceed_key` and "dont_send", and the OK/Cancel explanation built from
// them.
Question sending_question(const MessageCatalog& catalog, const std::string& text,
                          const std::string& proceed_key);

// The page was staged but no browser could be started; its address is on
// the clipboard and is shown below the text.
CatalogueMessage browser_failed_message(const MessageCatalog& catalog, const std::string& url);
