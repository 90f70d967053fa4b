// flash.utils.describeType and getQualifiedSuperclassName, and flash.utils.Proxy: instances of
// its subclasses answer property access, calls, deletion and enumeration through their
// flash_proxy methods when no fixed property has the name.
#pragma once

#include "loaded_abc.h"
#include "machine.h"

#include <cstdint>

namespace lumigrab::player::avm2 {

inline bool isProxy(const Object* o) { return o != nullptr && o->kind == ObjectKind::Proxy; }

Value proxyGet(Machine& vm, Value object, const Machine::Name& name);
void proxySet(Machine& vm, Value object, const Machine::Name& name, Value v);
bool proxyHas(Machine& vm, Value object, const Machine::Name& name);
bool proxyDelete(Machine& vm, Value object, const Machine::Name& name);
Value proxyCall(Machine& vm, Value object, const Machine::Name& name, std::span<const Value> args);
Value proxyDescendants(Machine& vm, Value object, const Machine::Name& name);
std::int32_t proxyNextIndex(Machine& vm, Value object, std::int32_t index);
Value proxyNextName(Machine& vm, Value object, std::int32_t index);
Value proxyNextValue(Machine& vm, Value object, std::int32_t index);

void installReflection(Machine& vm);

}  // namespace lumigrab::player::avm2
