/*
 * Counts the entries of /proc/self/task, one for each thread, and polls that count in steps of
 * about 1 ms until it settles or reaches a wanted value.
 */
#include "ThreadCount.h"

#include <dirent.h>
#include <time.h>

int ThreadCount(void) {
    DIR* dir = opendir("/proc/self/task");
    if (dir == NULL)
        return -1;
    int count = 0;
    const struct dirent* entry;
    while ((entry = readdir(dir)) != NULL)
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

static void SleepOneMillisecond(void) {
    const struct timespec pause = {0, 1000000};
    nanosleep(&pause, NULL);
}

int SettledThreadCount(void) {
    int count = ThreadCount();
    int unchanged = 0;
    for (int waited = 0; unchanged < 20 && waited < 5000; ++waited) {
        SleepOneMillisecond();
        const int now = ThreadCount();
        /* A changed count starts the wait over: readings of 5, 5 and 4 leave unchanged at 0. */
        unchanged = now == count ? unchanged + 1 : 0;
        count = now;
    }
    return count;
}

int ThreadCountReaching(int expected) {
    int count = ThreadCount();
    for (int waited = 0; count != expected && waited < 5000; ++waited) {
        SleepOneMillisecond();
        count = ThreadCount();
    }
    return count;
}
