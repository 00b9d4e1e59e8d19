#pragma once

/* Counts of this process's threads, read from /proc/self/task, for tests that check that
   threads are started and joined. A thread just joined can still be listed for a moment
   while the kernel reaps it, so the checks wait for the count. Callable from C and C++. */
#ifdef __cplusplus
extern "C" {
#endif

/* The number of threads of this process, or -1 when it cannot be read. */
int ThreadCount(void);
/* The thread count once it has stayed the same for 20 ms (at most 5 s). */
int SettledThreadCount(void);
/* The thread count once it equals expected, or the last count read after 5 s. */
int ThreadCountReaching(int expected);

#ifdef __cplusplus
}
#endif
