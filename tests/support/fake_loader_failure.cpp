// SPDX-License-Identifier: MIT
// Stands in for a Tolvarin that the loader cannot start: it says so on
// standard error and exits with 1, as a loader does, so that the recipes for
// many files can be seen to take its 1 for no report.
#include <stdio.h>

int main()
{
    (void)fputs("Tolvarin: cannot start: a library it needs is not found\n", stderr);
    return 1;
}
