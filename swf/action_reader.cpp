/*
 * Turns the raw bytes of a DoAction body into an ActionList: first each record in order, then a
 * second pass that turns byte offsets into action indices. readPayload fills only the fields of
 * the actions the player runs, and any other payload is skipped. A single counter, `entries`, caps
 * actions, pool strings, parameters and push values together at kMaxScriptEntries, so one large
 * record cannot get past the limit. A read error ends the list at the last complete action.
 */
#include "action.h"

#include "bit_reader.h"
#include "limits.h"

#include <algorithm>
#include <bit>
#include <map>

namespace lumigrab::swf {
namespace {

// Push's value types as the format numbers them.
PushValue readPushValue(BitReader& in) {
    PushValue v;
    switch (in.u8()) {
    case 0:
        v.kind = PushValue::Kind::String;
        v.text = in.string();
        break;
    case 1: {
        v.kind = PushValue::Kind::Number;
        // Type 1 is a 32-bit float, widened to double here.
        v.number = std::bit_cast<float>(in.u32());
        break;
    }
    case 2: v.kind = PushValue::Kind::Null; break;
    case 3: v.kind = PushValue::Kind::Undefined; break;
    case 4:
        v.kind = PushValue::Kind::Register;
        v.number = in.u8();
        break;
    case 5:
        v.kind = PushValue::Kind::Boolean;
        v.number = in.u8() != 0 ? 1 : 0;
        break;
    case 6: {
        // Doubles are stored as two little-endian words, high word first.
        const std::uint64_t high = in.u32();
        const std::uint64_t low = in.u32();
        v.kind = PushValue::Kind::Number;
        v.number = std::bit_cast<double>(high << 32 | low);
        break;
    }
    case 7:
        v.kind = PushValue::Kind::Number;
        // Type 7 is a signed 32-bit integer, so 0xffffffff reads as -1.
        v.number = static_cast<std::int32_t>(in.u32());
        break;
    case 8:
        v.kind = PushValue::Kind::Constant;
        v.number = in.u8();
        break;
    case 9:
        v.kind = PushValue::Kind::Constant;
        // Constant indices come in two widths: type 8 stores one byte and type 9 stores two.
        v.number = in.u16();
        break;
    default: in.fail("unknown push type");
    }
    return v;
}

// Reads the payload of `action` from `in`; `entries` counts what the script holds so far.
void readPayload(BitReader& in, Action& action, std::size_t& entries) {
    switch (action.code) {
    case op::GotoFrame: action.number = in.u16(); break;
    case op::GoToLabel: action.strings.push_back(in.string()); break;
    case op::GetUrl:
        action.strings.push_back(in.string());
        action.strings.push_back(in.string());
        break;
    case op::GetUrl2: action.number = in.u8(); break;
    case op::ConstantPool: {
        const std::uint16_t count = in.u16();
        // Both bounds are checked before each string, so a count of 65535 stops at the shared cap
        // instead of reading on.
        for (std::uint16_t i = 0; i < count && entries < kMaxScriptEntries; ++i, ++entries) {
            action.strings.push_back(in.string());
        }
        break;
    }
    case op::Push:
        // `in` covers only this record's payload (see readActions), so values are read until the
        // payload runs out; Push has no count of its own.
        while (!in.atEnd() && entries < kMaxScriptEntries) {
            action.values.push_back(readPushValue(in));
            ++entries;
        }
        break;
    case op::Jump:
    case op::If: action.number = in.s16(); break;
    case op::GotoFrame2: {
        const std::uint8_t flags = in.u8();
        action.play = (flags & 1) != 0;
        // The scene bias is present only when flag bit 2 is set; otherwise it stays 0.
        action.number = (flags & 2) != 0 ? in.u16() : 0;
        break;
    }
    case op::StoreRegister: action.number = in.u8(); break;
    case op::DefineFunction: {
        action.strings.push_back(in.string());
        const std::uint16_t count = in.u16();
        for (std::uint16_t i = 0; i < count && entries < kMaxScriptEntries; ++i, ++entries) {
            action.params.push_back({0, in.string()});
        }
        action.number = in.u16();  // bytes of the body, which follows this record
        break;
    }
    case op::DefineFunction2: {
        action.strings.push_back(in.string());
        const std::uint16_t count = in.u16();
        action.registers = in.u8();
        const std::uint16_t high = in.u8();
        // The first byte read is the high one: bytes 0x01 then 0x2a give flags 0x012a.
        action.flags = static_cast<std::uint16_t>(high << 8 | in.u8());
        for (std::uint16_t i = 0; i < count && entries < kMaxScriptEntries; ++i, ++entries) {
            const std::uint8_t reg = in.u8();
            action.params.push_back({reg, in.string()});
        }
        action.number = in.u16();
        break;
    }
    case op::SetTarget: action.strings.push_back(in.string()); break;
    case op::WaitForFrame:
        // The frame number is read and dropped; only the skip count is kept.
        in.u16();
        action.number = in.u8();
        break;
    case op::WaitForFrame2: action.number = in.u8(); break;
    case op::With: action.target = in.u16(); break;  // bytes of the block, resolved later
    case op::Try: {
        action.flags = in.u8();
        // Bytes of each block, resolved to action indices once every action is read.
        action.target = in.u16();
        action.catchEnd = in.u16();
        action.finallyEnd = in.u16();
        if ((action.flags & 1) != 0) {
            action.number = in.u8();
        } else {
            action.strings.push_back(in.string());
        }
        break;
    }
    default: break;  // payloads of actions the player does not run are skipped
    }
}

}  // namespace

ActionList readActions(std::span<const std::uint8_t> body) {
    ActionList actions;
    std::map<std::size_t, std::size_t> indexAt;  // byte offset of each action -> its index
    std::vector<std::size_t> endOf;              // byte offset just after each action
    BitReader in(body, "DoAction");
    std::size_t entries = 0;
    try {
        // The cap is checked here as well, so a script made only of short actions also stops at
        // the limit.
        while (!in.atEnd() && entries < kMaxScriptEntries) {
            const std::size_t start = in.position();
            Action action;
            action.code = in.u8();
            // An End code stops reading, and any bytes after it are ignored.
            if (action.code == op::End) {
                break;
            }
            // Only codes from 0x80 up carry a length and payload; lower codes are a single byte.
            if (action.code >= 0x80) {
                const std::uint16_t length = in.u16();
                // in.bytes takes the whole payload at once, so the outer reader always moves to
                // the next record, even when readPayload reads less than `length` or nothing at
                // all.
                BitReader payload(in.bytes(length), "action");
                readPayload(payload, action, entries);
            }
            // Offsets are recorded only for actions read in full, so jumps can only land on those.
            indexAt.emplace(start, actions.size());
            endOf.push_back(in.position());
            actions.push_back(std::move(action));
            ++entries;
        }
    } catch (const ParseError&) {
        // A cut or damaged record: the script ends before it.
    }
    // A block of `bytes` after action i ends at the first action starting at or past its last byte.
    const auto blockEnd = [&](std::size_t i, std::size_t bytes) {
        // Offsets count from the end of action i. If that end is 10 and the block is 6 bytes, this
        // looks up 16; should no action start at 16 but one starts at 18, that one ends the block.
        const auto found = indexAt.lower_bound(endOf[i] + bytes);
        return found == indexAt.end() ? actions.size() : found->second;
    };
    // Targets are resolved only after every action is read, because jumps and blocks can point
    // forward.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        Action& a = actions[i];
        if (a.code == op::DefineFunction || a.code == op::DefineFunction2) {
            a.target = blockEnd(i, static_cast<std::uint16_t>(a.number));
            continue;
        }
        if (a.code == op::With) {
            a.target = blockEnd(i, a.target);
            continue;
        }
        if (a.code == op::Try) {
            const std::size_t tryBytes = a.target;
            // Catch and finally sizes are laid end to end after the try block. With try 5, catch 3
            // and finally 2 after an end at offset 40, the three ends are 45, 48 and 50.
            const std::size_t catchBytes = tryBytes + a.catchEnd;
            a.target = blockEnd(i, tryBytes);
            a.catchEnd = blockEnd(i, catchBytes);
            a.finallyEnd = blockEnd(i, catchBytes + a.finallyEnd);
            continue;
        }
        if (a.code != op::Jump && a.code != op::If) {
            continue;
        }
        // A jump offset is signed and relative to the end of its own action: an end of 20 and an
        // offset of -8 give 12.
        const auto to = static_cast<std::int64_t>(endOf[i]) + a.number;
        // Unlike blocks, a jump must hit the exact start of an action. A negative offset, or one
        // landing mid-action, gives actions.size(), so the jump leaves the script.
        const auto found = to < 0 ? indexAt.end() : indexAt.find(static_cast<std::size_t>(to));
        a.target = found == indexAt.end() ? actions.size() : found->second;
    }
    return actions;
}

}  // namespace lumigrab::swf
