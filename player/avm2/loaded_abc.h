// A byte code block as the machine keeps it once loaded: names resolved to interned strings
// and namespace ids, the classes its code made, and which bodies passed the verifier.
#pragma once

#include "machine.h"

#include <cmath>
#include <deque>
#include <map>
#include <optional>

namespace lumigrab::player::avm2 {

// Ends a script run for the player's sake: scripts cannot catch it.
struct ScriptAbort {
    std::string reason;
};

// A multiname made concrete for one lookup: its runtime parts taken from the stack.
struct Machine::Name {
    const std::string* name = nullptr;
    std::span<const int> nss;
    int one = 0;
    Value runtime;
    bool hasRuntime = false;
    bool attribute = false;  // @name

    bool hasNs(int ns) const {
        for (const int n : nss) {
            if (n == ns) return true;
        }
        return false;
    }
    // The runtime name as an array index, when it is one.
    std::optional<std::uint32_t> index() const {
        if (!hasRuntime) return std::nullopt;
        if (runtime.type == Type::Int && runtime.i >= 0) return static_cast<std::uint32_t>(runtime.i);
        if (runtime.type == Type::Number && runtime.d >= 0 && runtime.d < 4294967295.0 && runtime.d == std::trunc(runtime.d)) {
            return static_cast<std::uint32_t>(runtime.d);
        }
        return std::nullopt;
    }
};

struct ResolvedName {
    swf::abc::MultinameKind kind = swf::abc::MultinameKind::QName;
    const std::string* name = nullptr;  // null for any name or a runtime one
    std::vector<int> nss;
    bool runtimeNs = false;
    bool runtimeName = false;
    bool attribute = false;
};

struct LoadedAbc {
    std::shared_ptr<const swf::abc::AbcFile> file;
    std::vector<const std::string*> strings;
    std::vector<int> namespaces;
    std::vector<ResolvedName> names;
    std::vector<Class*> classes;
    std::vector<Class*> typeCache;     // by multiname
    std::vector<std::int8_t> verified;  // by body: 0 not yet, 1 passed, -1 refused
    std::vector<std::string> refusals;  // by body
    std::vector<Object*> globals;       // by script
    std::vector<std::uint8_t> scriptState;  // 0 not run, 1 running or ran
    std::vector<std::uint8_t> closures;     // by method: 1 once newfunction made a function of it
    std::deque<Traits> traits;          // of scripts, activations and catch scopes
    std::map<std::uint32_t, const Traits*> activations;
    std::map<std::pair<std::uint32_t, std::uint32_t>, const Traits*> catchScopes;
};

}  // namespace lumigrab::player::avm2
