// The decoding of a fuzz input into an argument list: value arrays of every
// class (short ones element by element, long ones as a length and a
// pattern), sparse arrays, cells, structs, keys, names of the sandbox and
// around it, date vectors and raw times.
#ifndef VANTREL_FUZZ_INPUT_H
#define VANTREL_FUZZ_INPUT_H

#include "../host/loader.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The input, read as a stream; past its end every byte is 0.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos;
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    uint16_t U16()
    {
        uint16_t lo = Byte();
        return (uint16_t)(lo | (uint16_t)(Byte() << 8));
    }
    void Raw(void* out, size_t n)
    {
        uint8_t* o = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; i++)
            o[i] = Byte();
    }
};

struct Maker {
    Reader& r;
    mxClassID last;  // the class of the last value array, for limits and partners
};

// One argument, made with the mx API; the caller destroys it.
mxArray* MakeArray(Maker& m, int depth = 0);

}  // namespace fuzz

#endif  // VANTREL_FUZZ_INPUT_H
