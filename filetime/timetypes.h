// The vocabulary StampRead and StampWrite share: the time types and their
// letters, the key-letter rule, the date vector and the raw value.
#ifndef VANTREL_TIMETYPES_H
#define VANTREL_TIMETYPES_H

#include "gateway.h"
#include "win_services.h"

#include <stdint.h>

// How a time is given to or taken from the caller.
enum TimeType {
    Win = 0,     // local time by the offset of the moment of the call (letter w)
    Local = 1,   // local time by the rule of the date converted (letter l)
    UTC = 2,     // coordinated universal time (letter u)
    Native = 3   // the FILETIME itself as a uint64 (letter n)
};

// The key letter of a non-empty char array: the low eight bits of its first
// character, lower-cased with tolower.
int KeyLetter(const mxArray* text);

// The time type of a key letter; false for a letter that names none.
bool TimeTypeFromLetter(int letter, TimeType* type);

// A FILETIME as the raw value's 64 bits, and back.
uint64_t RawValueOf(const FILETIME* time);
FILETIME FileTimeOfRaw(uint64_t raw);

// A new 1-by-6 date vector [year month day hour minute seconds] of a
// SYSTEMTIME; the seconds carry the milliseconds as their fraction.
mxArray* MakeDateVector(const SYSTEMTIME* time);

// The SYSTEMTIME of six date-vector elements: each truncated toward zero to a
// 32-bit integer whose low 16 bits fill the field; the seconds split with
// modf, the milliseconds the fraction times 1000 plus 0.5, with no carry.
// NaN, an infinity and a value beyond the 32-bit range give 0xFFFF, which no
// field accepts, so the conversion refuses the date. wDayOfWeek is 0.
void DateVectorToSystemTime(const double vector[6], SYSTEMTIME* time);

#endif  // VANTREL_TIMETYPES_H
