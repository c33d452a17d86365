// The busy cursor: while an override is set, every widget shows it instead of its own cursor.
#pragma once

#include <cstdint>

class TWinCursorService {
public:
    static constexpr int16_t crDefault = 0;
    static constexpr int16_t crHourGlass = -11;

    // Sets the override (crHourGlass) or clears it (crDefault). Shows at once, without a mouse move.
    // Overrides do not nest: one clearing ends the busy cursor however often it was set.
    static void SetCursorOverride(int16_t cursor);
    static int16_t CursorOverride() { return FCursorOverride; }

    // The cursor the application shows now: the override if one is set, else crDefault.
    static int16_t GetCursor();

private:
    static inline int16_t FCursorOverride = crDefault;
};
