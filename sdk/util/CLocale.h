#pragma once

#include <clocale>
#include <locale.h>

// The "C" locale, made once and never changed: number text must not depend on what a host
// or a dialog has set for LC_NUMERIC.
inline locale_t CNumericLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Switches the calling thread to the "C" locale for the guard's lifetime.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(CNumericLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};
