#pragma once

#include <string>

// A new random (version 4) UUID as 36 lower-case characters, 8-4-4-4-12: the names of the
// files one engine start writes, and an FMU's GUID.
std::string MakeUuid();
