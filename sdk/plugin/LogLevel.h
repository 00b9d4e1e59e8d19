#pragma once

// The levels of the engine's messages. A message of level L reaches the console when the
// print level is at least L and the log file when the log level is; level 0 lets only fatal
// errors through. A creator's GetSharedResource takes a level for its note about a missing
// resource, where kError makes the missing resource an error.
namespace LogLevel {
constexpr int kFatal = 0;
constexpr int kError = 1;
constexpr int kWarning = 2;
constexpr int kInfo = 3;
constexpr int kDebug = 4;
} // namespace LogLevel
