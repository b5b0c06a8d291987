// SPDX-License-Identifier: MIT
// peak_memory REPORT PROGRAM [ARG]...: runs PROGRAM with its arguments and
// the standard streams as they are, then writes to the file REPORT the peak
// of its resident memory in KiB, and exits with its status. The peak is the
// program's own: a process started from a test's interpreter would count
// the interpreter's memory as its own, as it was before exec.
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    const pid_t child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child)
        return 2;
    FILE *report = fopen(argv[1], "w");
    if (report == nullptr || fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || fclose(report) != 0)
        return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
