// Speed of the ActionScript 3 machine: a loop that reads and writes an object's slot, calls a
// method, pushes to and reads from an array and does integer arithmetic. The counter
// "instructions/s" is the figure the target (20 million a second on one core) is checked on.
#include "player/avm2/machine.h"
#include "player/avm2/opcodes.h"
#include "swf/abc/abc.h"

#include "abc_writer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace lumigrab;
using player::avm2::Machine;
namespace op = player::avm2::op;
using testing::AbcCode;
using testing::AbcWriter;

constexpr int kIterations = 100'000;

// class Counter { var total:int; function add(v:int):int { total += v; return total; } }
// var c = new Counter(); var a = []; for (i = 0; i < N; i++) { c.add(i & 7); a.push(i); sum += a[i]; }
std::shared_ptr<const swf::abc::AbcFile> program() {
    AbcWriter w;
    const auto pkg = w.packageNs();
    const auto counter = w.qname(pkg, "Counter");
    const auto total = w.qname(pkg, "total");
    const auto add = w.qname(pkg, "add");
    const auto object = w.publicName("Object");
    const auto intType = w.publicName("int");
    const auto empty = w.method({});
    w.body(empty, 1, 1, 0, 1, AbcCode().op(op::ReturnVoid).bytes());
    const auto ctor = w.method({});
    w.body(ctor, 1, 1, 0, 1, AbcCode().op(op::GetLocal0).op(op::ConstructSuper, 0).op(op::ReturnVoid).bytes());
    const auto addMethod = w.method({.parameterTypes = {intType}, .returnType = intType});
    w.body(addMethod, 3, 2, 0, 1,
           AbcCode().op(op::GetLocal0).op(op::GetLocal0).op(op::GetProperty, total).op(op::GetLocal1).op(op::AddI)
               .op(op::SetProperty, total).op(op::GetLocal0).op(op::GetProperty, total).op(op::ReturnValue).bytes());
    const auto cls = w.addClass({.name = counter, .superName = object, .flags = 0x01, .instanceInit = ctor,
                                 .instanceTraits = {AbcWriter::slotTrait(total, 0, intType), AbcWriter::methodTrait(add, addMethod)},
                                 .classInit = empty});
    AbcCode code;
    code.op(op::GetLocal0).op(op::PushScope);
    code.op(op::GetScopeObject).u8(0).op(op::GetLex, object).op(op::PushScope).op(op::GetLex, object).op(op::NewClass, cls);
    code.op(op::PopScope).op(op::InitProperty, counter);
    code.op(op::FindPropStrict, counter).op(op::ConstructProp, counter, 0).op(op::SetLocal1);
    code.op(op::NewArray, 0).op(op::SetLocal2).op(op::PushByte).u8(0).op(op::SetLocal3);
    code.op(op::PushByte).u8(0).op(op::SetLocal, 4).jump(op::Jump, "check");
    code.label("loop").op(op::GetLocal1).op(op::GetLocal3).op(op::PushByte).u8(7).op(op::BitAnd).op(op::CallPropVoid, add, 1);
    code.op(op::GetLocal2).op(op::GetLocal3).op(op::CallPropVoid, w.publicName("push"), 1);
    code.op(op::GetLocal, 4).op(op::GetLocal2).op(op::GetLocal3).op(op::GetProperty, w.multinameL(w.nsSet({pkg})));
    code.op(op::AddI).op(op::SetLocal, 4).op(op::IncLocalI, 3);
    code.label("check").op(op::GetLocal3).op(op::PushInt, w.integer(kIterations)).jump(op::IfLt, "loop");
    code.op(op::ReturnVoid);
    const auto init = w.method({});
    w.body(init, 6, 5, 0, 3, code.bytes());
    w.script(init, {AbcWriter::classTrait(counter, cls, 1)});
    return std::make_shared<const swf::abc::AbcFile>(swf::abc::readAbc(w.bytes(), "bench"));
}

void loopsCallsAndArrays(benchmark::State& state) {
    const auto abc = program();
    std::uint64_t instructions = 0;
    for (auto _ : state) {
        Machine vm;
        const std::uint64_t before = vm.instructionCount();
        const std::string error = vm.load(abc);
        if (!error.empty()) state.SkipWithError(error.c_str());
        instructions += vm.instructionCount() - before;
    }
    state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(loopsCallsAndArrays)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
