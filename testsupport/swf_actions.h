// Writes frame scripts (DoAction bodies) action by action for test movies.
#pragma once

#include "swf_writer.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace lumigrab::testing {

class Actions {
public:
    // An action without a payload.
    Actions& op(std::uint8_t code) {
        bytes_.u8(code);
        return *this;
    }
    // An action with a payload, its length written before it.
    Actions& op(std::uint8_t code, const ByteVector& payload) {
        bytes_.u8(code).u16(static_cast<std::uint16_t>(payload.size())).raw(payload);
        return *this;
    }
    Actions& constants(std::initializer_list<std::string_view> names) {
        Bytes payload;
        payload.u16(static_cast<std::uint16_t>(names.size()));
        for (const std::string_view name : names) {
            payload.str(name);
        }
        return op(0x88, payload);
    }
    // Push of strings (type 0) and 32-bit integers (type 7).
    Actions& push(std::initializer_list<std::variant<std::string_view, std::int32_t>> values) {
        Bytes payload;
        for (const auto& v : values) {
            if (const auto* text = std::get_if<std::string_view>(&v)) {
                payload.u8(0).str(*text);
            } else {
                payload.u8(7).s32(std::get<std::int32_t>(v));
            }
        }
        return op(0x96, payload);
    }
    // The actions of `other`, as they stand.
    Actions& raw(const Actions& other) {
        bytes_.raw(other.bytes_.data());
        return *this;
    }
    Actions& pushRegister(std::uint8_t reg) { return op(0x96, Bytes().u8(4).u8(reg)); }

    // DefineFunction: `body` follows the record, its size in the record.
    Actions& function(std::string_view name, std::initializer_list<std::string_view> params, const Actions& body) {
        Bytes payload;
        payload.str(name).u16(static_cast<std::uint16_t>(params.size()));
        for (const std::string_view p : params) {
            payload.str(p);
        }
        payload.u16(static_cast<std::uint16_t>(body.size()));
        return op(0x9b, payload).raw(body);
    }
    // DefineFunction2 with `registers` registers, its flags word and parameters as
    // (register, name); `body` as for function().
    Actions& function2(std::string_view name, std::uint8_t registers, std::uint16_t flags,
                       std::initializer_list<std::pair<std::uint8_t, std::string_view>> params, const Actions& body) {
        Bytes payload;
        payload.str(name).u16(static_cast<std::uint16_t>(params.size())).u8(registers);
        payload.u8(static_cast<std::uint8_t>(flags >> 8)).u8(static_cast<std::uint8_t>(flags));
        for (const auto& [reg, p] : params) {
            payload.u8(reg).str(p);
        }
        payload.u16(static_cast<std::uint16_t>(body.size()));
        return op(0x8e, payload).raw(body);
    }

    // Try (0x8f) and its blocks; the caught value goes to register `reg` when it is not 0,
    // else to the variable `name`. A block left out is not there at all.
    Actions& tryBlocks(std::string_view name, std::uint8_t reg, const Actions& body, const std::optional<Actions>& caught,
                       const std::optional<Actions>& finally) {
        Bytes payload;
        const auto flags = static_cast<std::uint8_t>((reg != 0 ? 1 : 0) | (finally ? 2 : 0) | (caught ? 4 : 0));
        payload.u8(flags).u16(static_cast<std::uint16_t>(body.size()));
        payload.u16(static_cast<std::uint16_t>(caught ? caught->size() : 0));
        payload.u16(static_cast<std::uint16_t>(finally ? finally->size() : 0));
        if (reg != 0) {
            payload.u8(reg);
        } else {
            payload.str(name);
        }
        op(0x8f, payload).raw(body);
        if (caught) {
            raw(*caught);
        }
        if (finally) {
            raw(*finally);
        }
        return *this;
    }
    // With (0x94) on the object on the stack, for `body`.
    Actions& with(const Actions& body) {
        return op(0x94, Bytes().u16(static_cast<std::uint16_t>(body.size()))).raw(body);
    }

    // Jump (0x99) or If (0x9d) by `offset` bytes from the end of the action.
    Actions& branch(std::uint8_t code, std::int16_t offset) { return op(code, Bytes().s16(offset)); }

    // The DoAction body: the actions and the closing End.
    ByteVector body() const { return Bytes(bytes_).u8(0); }
    std::size_t size() const { return bytes_.data().size(); }

private:
    Bytes bytes_;
};

}  // namespace lumigrab::testing
