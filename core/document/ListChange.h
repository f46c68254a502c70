#pragma once

#include <cstddef>
#include <vector>

// What the document model announces about its list (Data::addListObserver), on the main
// queue, with the contract of Qt's item models:
//
// - aboutToBeReplaced, then replaced: a new list that shares nothing with the old one (a
//   load, a reload, a reopen, a follow that could not be told as a growth). During
//   aboutToBeReplaced, Data::records() is still the old list; during replaced it is the new
//   one. Both come in the same main-queue step, before the status that goes with the new
//   list is published, so every status observer already sees the views on the new list.
// - appended, then changed: the list grew (follow). Data::records() is already the new list
//   in both; its records before `first` are those of the old list at the same positions, by
//   id, and [first, first + count) are new. `appended` comes only when count > 0; `changed`
//   follows in the same step when `positions` is not empty, naming (ascending) the records
//   before `first` whose occurrences or traces differ from the old list's, and also, with
//   no position, when nothing was appended either: the records are equal, yet the list is
//   another (it views into the grown file's text), and views move to it so that the old
//   text can be freed.
//   A holder of the old list needs no warning: its snapshot stays valid.
//
// Views keep their own state (open, selected) by record id, which both kinds keep for a
// record that is still there, and move to the new list at the first announcement of a step.
struct ListChange {
    enum class Kind { aboutToBeReplaced, replaced, appended, changed };
    Kind kind = Kind::replaced;
    // appended: the positions [first, first + count) of the new records.
    size_t first = 0;
    size_t count = 0;
    // changed: the positions of the records that differ.
    std::vector<size_t> positions;
};
