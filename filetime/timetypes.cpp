#include "timetypes.h"

#include <ctype.h>
#include <math.h>

int KeyLetter(const mxArray* text)
{
    return tolower((int)(FirstCharUnit(text) & 0xFF));
}

bool TimeTypeFromLetter(int letter, TimeType* type)
{
    switch (letter) {
    case 'w': *type = Win; return true;
    case 'l': *type = Local; return true;
    case 'u': *type = UTC; return true;
    case 'n': *type = Native; return true;
    default: return false;
    }
}

uint64_t RawValueOf(const FILETIME* time)
{
    return ((uint64_t)time->dwHighDateTime << 32) | time->dwLowDateTime;
}

FILETIME FileTimeOfRaw(uint64_t raw)
{
    FILETIME time;
    time.dwLowDateTime = (DWORD)(raw & 0xFFFFFFFFu);
    time.dwHighDateTime = (DWORD)(raw >> 32);
    return time;
}

mxArray* MakeDateVector(const SYSTEMTIME* time)
{
    mxArray* vector = mxCreateDoubleMatrix(1, 6, mxREAL);
    double* v = mxGetPr(vector);
    v[0] = (double)time->wYear;
    v[1] = (double)time->wMonth;
    v[2] = (double)time->wDay;
    v[3] = (double)time->wHour;
    v[4] = (double)time->wMinute;
    v[5] = (double)time->wMilliseconds / 1000.0 + (double)time->wSecond;
    return vector;
}

// Truncation toward zero to 32 bits, kept in its low 16. Converting a NaN, an
// infinity or a value outside the 32-bit range would be undefined, so those
// become -1 (0xFFFF): beyond every field's range, the date is refused.
static WORD FieldOf(double value)
{
    int32_t whole = value > -2147483649.0 && value < 2147483648.0 ? (int32_t)value : -1;
    return (WORD)((uint32_t)whole & 0xFFFFu);
}

void DateVectorToSystemTime(const double vector[6], SYSTEMTIME* time)
{
    time->wYear = FieldOf(vector[0]);
    time->wMonth = FieldOf(vector[1]);
    time->wDayOfWeek = 0;
    time->wDay = FieldOf(vector[2]);
    time->wHour = FieldOf(vector[3]);
    time->wMinute = FieldOf(vector[4]);
    double seconds;
    double fraction = modf(vector[5], &seconds);
    time->wSecond = FieldOf(seconds);
    time->wMilliseconds = FieldOf(fraction * 1000.0 + 0.5);
}
