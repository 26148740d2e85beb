// Changes to a notes document, sent by the page instead of the whole of it:
// a one-character edit then moves a few hundred bytes, not the whole store.
//
// The changes are a JSON object:
//   "members": {name: value, ...}   members of the document replaced whole, in
//                                   their places (new ones go at the end); never
//                                   "notes", which change only as below;
//   "notes": [op, ...]              the new "notes" array, made of
//                                   ["keep", start, count]: entries of the held
//                                   array, and ["put", value]: a new entry.
// Either may be left out. Applied to the document the page last saw, they give
// the very canonical text the whole changed document would have.
#pragma once

#include "document.hpp"
#include "json_text.hpp"

namespace orvenda {

// The refusal of a change set that names "notes" among its members.
inline constexpr const char* NOTES_AS_MEMBER_ERROR =
    "the notes change as ranges of the held ones and new entries, not as a member";

// The document `base` with `changes` applied. Only the changed parts are read;
// the rest is copied from `base`. Throws ValueError for changes that are not
// of the form above or do not fit `base` (a range past its notes, notes to
// change where it has none, "notes" among the members).
[[nodiscard]] Document apply_changes(const Document& base, const JsonText& changes);

}  // namespace orvenda
