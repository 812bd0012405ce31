// The "\*" marks that the repair leaves as they are.
//
// The repair turns "\*\footnote" into "\footnote" only where the two stand side by side. RTF readers
// ignore line breaks in the source, so "\*", a line break and then "\footnote" is the same marked
// footnote to them, and the HTML Help converter skips it as it skips "\*\footnote"; the repair does
// not change it. The count below lets a report say how many such marks a file still holds.
#pragma once

#include <cstdint>
#include <string_view>

namespace quenlow {

// Counts the places in "text" where "\*" is followed by one or more line-break bytes (CR and LF, in
// any number and order: CRLF, LF, CR, or several lines that are empty) and then by "\footnote" with
// its letters in any ASCII case. Pure; never fails. The count stops at INT32_MAX.
int32_t CountLineBrokenMarks(std::string_view text);

}  // namespace quenlow
