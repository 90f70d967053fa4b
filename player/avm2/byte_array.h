// flash.utils.ByteArray: a growable run of bytes with a read/write position, numbers in either
// byte order, strings in UTF-8 and code pages, objects in AMF3 and AMF0, and zlib/deflate/LZMA
// compression. Other parts of the player (domain memory, Stage3D buffers, loaded files) reach
// the bytes through byteArrayOf and make arrays with newByteArray.
#pragma once

#include "machine.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumigrab::player::avm2 {

struct ByteArrayData {
    std::vector<std::uint8_t> bytes;  // its size is the array's length
    std::uint32_t position = 0;
    bool littleEndian = false;
    std::uint32_t objectEncoding = 3;
    bool shareable = false;
    std::size_t charged = 0;  // the most bytes counted against the machine's memory so far
};

// The bytes of a ByteArray (or of an instance of a subclass); null for any other value.
ByteArrayData* byteArrayOf(Value v);
// A new ByteArray holding `bytes`, at position 0.
Value newByteArray(Machine& vm, std::vector<std::uint8_t> bytes);
// Sets the length, zero-filling what it adds; past the machine's memory budget a MemoryError
// is thrown and nothing changes.
void resizeByteArray(Machine& vm, ByteArrayData& data, std::size_t length);
// Throws a catchable error of `className` with the code players give it (errorID).
[[noreturn]] void throwCoded(Machine& vm, std::string_view className, int id, const std::string& message);

// AMF: one value at the array's position.
void writeAmf(Machine& vm, ByteArrayData& data, Value v, bool amf3);
Value readAmf(Machine& vm, ByteArrayData& data, bool amf3);

void installByteArray(Machine& vm);

}  // namespace lumigrab::player::avm2
