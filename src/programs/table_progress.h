// SPDX-License-Identifier: MIT
// tolvarin-table's line of progress on a terminal, on a thread of its own.
#ifndef TOLVARIN_TABLE_PROGRESS_H
#define TOLVARIN_TABLE_PROGRESS_H

#include "file_list.h"

struct Output;

// Starts drawing the walk's progress where standard error is a terminal;
// end_progress clears the line and stops.
void start_progress(Walk *walk);
void end_progress();
// Where the line is drawn: writes out the output's buffer, the line cleared
// first (it is drawn again at the next tick), and true; else false.
bool flush_past_progress(Output *output);

#endif
