#pragma once

// The OpenMP runtime keeps the worker threads of its parallel regions parked for the rest of
// the process. A model library that starts them may be unloaded with its model, which would
// unload the runtime too and pull the code away under those threads: objects that run
// parallel regions call this once to keep the runtime resident.
void KeepOpenMpRuntimeLoaded();
