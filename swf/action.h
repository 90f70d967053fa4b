// Frame scripts (DoAction) read into plain values: one entry per action, jumps resolved to
// action indices. The player runs a small, safe part of them (see player/avm1/script_engine.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumigrab::swf {

// Action codes the player knows; any other code ends the script where it stands.
namespace op {
inline constexpr std::uint8_t End = 0x00;
inline constexpr std::uint8_t NextFrame = 0x04;
inline constexpr std::uint8_t PrevFrame = 0x05;
inline constexpr std::uint8_t Play = 0x06;
inline constexpr std::uint8_t Stop = 0x07;
inline constexpr std::uint8_t Add = 0x0a;
inline constexpr std::uint8_t Subtract = 0x0b;
inline constexpr std::uint8_t Multiply = 0x0c;
inline constexpr std::uint8_t Divide = 0x0d;
inline constexpr std::uint8_t Equals = 0x0e;
inline constexpr std::uint8_t Less = 0x0f;
inline constexpr std::uint8_t And = 0x10;
inline constexpr std::uint8_t Or = 0x11;
inline constexpr std::uint8_t Not = 0x12;
inline constexpr std::uint8_t StringEquals = 0x13;
inline constexpr std::uint8_t StringLength = 0x14;
inline constexpr std::uint8_t Pop = 0x17;
inline constexpr std::uint8_t ToInteger = 0x18;
inline constexpr std::uint8_t ToggleQuality = 0x08;
inline constexpr std::uint8_t StopSounds = 0x09;
inline constexpr std::uint8_t StringExtract = 0x15;
inline constexpr std::uint8_t GetVariable = 0x1c;
inline constexpr std::uint8_t SetVariable = 0x1d;
inline constexpr std::uint8_t SetTarget2 = 0x20;
inline constexpr std::uint8_t StringAdd = 0x21;
inline constexpr std::uint8_t GetProperty = 0x22;
inline constexpr std::uint8_t SetProperty = 0x23;
inline constexpr std::uint8_t CloneSprite = 0x24;
inline constexpr std::uint8_t RemoveSprite = 0x25;
inline constexpr std::uint8_t Trace = 0x26;
inline constexpr std::uint8_t StartDrag = 0x27;
inline constexpr std::uint8_t EndDrag = 0x28;
inline constexpr std::uint8_t StringLess = 0x29;
inline constexpr std::uint8_t Throw = 0x2a;
inline constexpr std::uint8_t CastOp = 0x2b;
inline constexpr std::uint8_t ImplementsOp = 0x2c;
inline constexpr std::uint8_t RandomNumber = 0x30;
inline constexpr std::uint8_t MBStringLength = 0x31;
inline constexpr std::uint8_t CharToAscii = 0x32;
inline constexpr std::uint8_t AsciiToChar = 0x33;
inline constexpr std::uint8_t GetTime = 0x34;
inline constexpr std::uint8_t MBStringExtract = 0x35;
inline constexpr std::uint8_t MBCharToAscii = 0x36;
inline constexpr std::uint8_t MBAsciiToChar = 0x37;
inline constexpr std::uint8_t Delete = 0x3a;
inline constexpr std::uint8_t Delete2 = 0x3b;
inline constexpr std::uint8_t DefineLocal = 0x3c;
inline constexpr std::uint8_t CallFunction = 0x3d;
inline constexpr std::uint8_t Return = 0x3e;
inline constexpr std::uint8_t Modulo = 0x3f;
inline constexpr std::uint8_t NewObject = 0x40;
inline constexpr std::uint8_t DefineLocal2 = 0x41;
inline constexpr std::uint8_t InitArray = 0x42;
inline constexpr std::uint8_t InitObject = 0x43;
inline constexpr std::uint8_t TypeOf = 0x44;
inline constexpr std::uint8_t TargetPath = 0x45;
inline constexpr std::uint8_t Enumerate = 0x46;
inline constexpr std::uint8_t Add2 = 0x47;
inline constexpr std::uint8_t Less2 = 0x48;
inline constexpr std::uint8_t Equals2 = 0x49;
inline constexpr std::uint8_t ToNumber = 0x4a;
inline constexpr std::uint8_t ToString = 0x4b;
inline constexpr std::uint8_t PushDuplicate = 0x4c;
inline constexpr std::uint8_t StackSwap = 0x4d;
inline constexpr std::uint8_t GetMember = 0x4e;
inline constexpr std::uint8_t SetMember = 0x4f;
inline constexpr std::uint8_t Increment = 0x50;
inline constexpr std::uint8_t Decrement = 0x51;
inline constexpr std::uint8_t CallMethod = 0x52;
inline constexpr std::uint8_t NewMethod = 0x53;
inline constexpr std::uint8_t InstanceOf = 0x54;
inline constexpr std::uint8_t Enumerate2 = 0x55;
inline constexpr std::uint8_t BitAnd = 0x60;
inline constexpr std::uint8_t BitOr = 0x61;
inline constexpr std::uint8_t BitXor = 0x62;
inline constexpr std::uint8_t BitLShift = 0x63;
inline constexpr std::uint8_t BitRShift = 0x64;
inline constexpr std::uint8_t BitURShift = 0x65;
inline constexpr std::uint8_t StrictEquals = 0x66;
inline constexpr std::uint8_t Greater = 0x67;
inline constexpr std::uint8_t StringGreater = 0x68;
inline constexpr std::uint8_t Extends = 0x69;
inline constexpr std::uint8_t GotoFrame = 0x81;
inline constexpr std::uint8_t GetUrl = 0x83;
inline constexpr std::uint8_t StoreRegister = 0x87;
inline constexpr std::uint8_t ConstantPool = 0x88;
inline constexpr std::uint8_t StrictMode = 0x89;
inline constexpr std::uint8_t WaitForFrame = 0x8a;
inline constexpr std::uint8_t SetTarget = 0x8b;
inline constexpr std::uint8_t GoToLabel = 0x8c;
inline constexpr std::uint8_t WaitForFrame2 = 0x8d;
inline constexpr std::uint8_t DefineFunction2 = 0x8e;
inline constexpr std::uint8_t Try = 0x8f;
inline constexpr std::uint8_t With = 0x94;
inline constexpr std::uint8_t Push = 0x96;
inline constexpr std::uint8_t Jump = 0x99;
inline constexpr std::uint8_t GetUrl2 = 0x9a;
inline constexpr std::uint8_t DefineFunction = 0x9b;
inline constexpr std::uint8_t If = 0x9d;
inline constexpr std::uint8_t Call = 0x9e;
inline constexpr std::uint8_t GotoFrame2 = 0x9f;
}  // namespace op

// One value of a Push action.
struct PushValue {
    enum class Kind : std::uint8_t { String, Number, Null, Undefined, Register, Boolean, Constant };
    Kind kind = Kind::Undefined;
    double number = 0.0;     // Number; Boolean as 0 or 1; Register and Constant as their index
    std::string text;        // String
};

// A parameter of DefineFunction2: kept in a register (1..255), or by name when 0.
struct FunctionParam {
    std::uint8_t reg = 0;
    std::string name;
};

struct Action {
    std::uint8_t code = op::End;
    std::vector<PushValue> values;     // Push
    // ConstantPool; GoToLabel's label; GetUrl's URL and target; DefineFunction/2: the function's
    // name, "" when anonymous; SetTarget's target; Try: its catch variable's name, when not in a
    // register
    std::vector<std::string> strings;
    // GotoFrame's frame; GotoFrame2's scene bias; StoreRegister's register; GetUrl2's flags; Try:
    // its catch register; WaitForFrame/2: the count of actions to skip when the frame is not loaded
    std::int32_t number = 0;
    bool play = false;                 // GotoFrame2: play after going
    // Jump and If: the index of the action they go to; past the end when they leave the
    // script or land between actions. DefineFunction/2: the index just past the function's
    // body, which is the actions after this one up to there. With: the index just past its
    // block. Try: the index just past its try block; its catch block runs from there to
    // `catchEnd`, its finally block from `catchEnd` to `finallyEnd`.
    std::size_t target = 0;
    std::size_t catchEnd = 0;
    std::size_t finallyEnd = 0;
    // DefineFunction/2: parameters, registers the function uses, and DefineFunction2's flags
    // (which of this, arguments, super, _root, _parent, _global go into registers from 1).
    // Try's flags: 1 the catch variable is a register, 2 a finally block, 4 a catch block.
    std::vector<FunctionParam> params;
    std::uint8_t registers = 0;
    std::uint16_t flags = 0;
};

using ActionList = std::vector<Action>;

// Reads the action records of a DoAction body. Never fails: a record cut short, and all after
// it, is left out; codes the player does not know are kept so that the script stops there.
ActionList readActions(std::span<const std::uint8_t> body);

}  // namespace lumigrab::swf
