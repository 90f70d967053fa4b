// The ActionScript 3 machine over arbitrary method bodies: the input's first bytes set the
// body's limits, the rest is its code, run in a block whose pools name core classes and
// properties. The verifier refuses it or it runs within small budgets; anything else
// escaping (or any memory fault) is a finding.
#include "player/avm2/machine.h"
#include "swf/abc/abc.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::shared_ptr<const lumigrab::swf::abc::AbcFile> blockWith(const std::uint8_t* data, std::size_t size) {
    using namespace lumigrab::swf::abc;
    auto abc = std::make_shared<AbcFile>();
    abc->ints = {0, -1, 7, 2147483647};
    abc->uints = {0, 4294967295U};
    abc->doubles = {0.0, 0.5, -1e300};
    abc->strings = {"", "trace", "x", "Object", "Error", "Array", "length", "push", "Math", "floor", "toString", "prototype", "0",
                    "XML", "<a b='1'><c/></a>"};
    abc->namespaces = {Namespace{}, Namespace{NamespaceKind::Package, 0}, Namespace{NamespaceKind::Private, 0}};
    abc->namespaceSets = {{}, {1, 2}};
    abc->multinames.resize(1);
    for (std::uint32_t s = 1; s < abc->strings.size(); ++s) {
        abc->multinames.push_back(Multiname{MultinameKind::QName, 1, s, 0, 0, {}});
    }
    abc->multinames.push_back(Multiname{MultinameKind::MultinameL, 0, 0, 1, 0, {}});
    abc->multinames.push_back(Multiname{MultinameKind::Multiname, 0, 2, 1, 0, {}});
    abc->multinames.push_back(Multiname{MultinameKind::RTQNameL, 0, 0, 0, 0, {}});
    abc->multinames.push_back(Multiname{MultinameKind::QNameA, 1, 2, 0, 0, {}});
    Method method;
    method.flags = method_flags::NeedActivation;
    method.body = 0;
    abc->methods = {method, Method{}};
    abc->methods[1].body = 1;
    MethodBody body;
    body.maxStack = size > 0 ? data[0] % 16 : 0;
    body.localCount = 1 + (size > 1 ? data[1] % 8 : 0);
    body.maxScopeDepth = size > 2 ? data[2] % 8 : 0;
    if (size > 3) body.code.assign(data + 3, data + size);
    body.traits.push_back(Trait{abc->multinames.size() > 2 ? 2U : 0U, TraitKind::Slot, 0, 1, 0, {}, 0, {}});
    if (!body.code.empty() && body.code.size() > 4) {
        // The last bytes also cover a handler, so that catching is exercised.
        body.exceptions.push_back(ExceptionHandler{0, static_cast<std::uint32_t>(body.code.size() / 2),
                                                   static_cast<std::uint32_t>(body.code.size() / 2), 0, 0});
    }
    MethodBody nested = body;
    nested.method = 1;
    nested.traits.clear();
    abc->methods[1].flags = 0;
    abc->bodies = {body, nested};
    abc->scripts.push_back(Script{0, {}});
    return abc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lumigrab::player::avm2::Budget budget;
    budget.steps = 20'000;
    budget.callDepth = 40;
    budget.memoryBytes = std::size_t{8} << 20;
    lumigrab::player::avm2::Machine vm(budget);
    vm.load(blockWith(data, size));
    return 0;
}
