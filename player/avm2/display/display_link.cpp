/*
 * Keeps script display objects and their DisplayNodes linked, and edits the node tree. link ties a
 * new node to its Object and counts it against the display-object budget; nodeOf and requireNode
 * find the node again from a script value. addChildAt and removeChild move nodes between parents
 * and send added/addedToStage or removed/removedFromStage. Both use onStage, which climbs to the
 * root and checks for the stage's depth.
 */
#include "display_link.h"

#include <algorithm>
#include <string>

namespace lumigrab::player::avm2::display {

World& world(Machine& vm) {
    if (!vm.world) vm.throwError("Error", "the display classes are not installed");
    return *vm.world;
}

DisplayNode* nodeOf(Machine& vm, Value v) {
    if (!v.isObject() || !v.o->native || !vm.world) return nullptr;
    // Only instances of the installed DisplayObject class count. The native pointer is stored as
    // const, hence the cast below.
    if (!vm.isInstance(v, vm.world->classes.displayObject)) return nullptr;
    return const_cast<DisplayNode*>(static_cast<const DisplayNode*>(v.o->native.get()));
}

DisplayNode& requireNode(Machine& vm, Value v) {
    DisplayNode* n = nodeOf(vm, v);
    if (n == nullptr) vm.throwError("TypeError", "display object property of " + vm.describe(v) + " before it was made");
    return *n;
}

void link(Machine& vm, Object* self, std::shared_ptr<DisplayNode> node) {
    World& w = world(vm);
    // The limit is checked before counting, so a failing call leaves nodeCount unchanged.
    if (w.nodeCount >= player::kMaxDisplayObjects) {
        vm.throwError("Error", "more than " + std::to_string(player::kMaxDisplayObjects) + " display objects (limit)");
    }
    ++w.nodeCount;
    vm.charge(sizeof(DisplayNode));
    node->script = self;
    self->native = std::shared_ptr<const DisplayNode>(std::move(node));
}

bool onStage(const DisplayNode& node) {
    const DisplayNode* n = &node;
    while (n->parent != nullptr) n = n->parent;
    // Only the stage carries kStageDepth, so the root of a detached subtree fails this test.
    return n->depth == kStageDepth;
}

namespace {

// Sends a non-bubbling event to `node` and every object below it, parents first.
void sendToTree(Machine& vm, DisplayNode& node, std::string_view type) {
    sendEvent(vm, node.script, type);
    const std::vector<DisplayObject*> children = node.children;  // listeners may change the list
    for (DisplayObject* c : children) sendToTree(vm, *static_cast<DisplayNode*>(c), type);
}

void detach(DisplayNode& child) {
    if (child.parent == nullptr) return;
    auto& list = child.parent->children;
    list.erase(std::remove(list.begin(), list.end(), static_cast<DisplayObject*>(&child)), list.end());
    child.parent = nullptr;
}

}  // namespace

void addChildAt(Machine& vm, DisplayNode& parent, DisplayNode& child, std::size_t index) {
    for (const DisplayNode* p = &parent; p != nullptr; p = p->parent) {
        if (p == &child) vm.throwError("ArgumentError", "an object cannot be added to itself or to an object inside it");
    }
    // Re-adding to the same parent only reorders it and sends no events. The index is clamped
    // after the detach: with three children, index 5 becomes 2, the last slot.
    if (child.parent == &parent) {
        detach(child);
        child.parent = &parent;
        parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(std::min(index, parent.children.size())), &child);
        return;
    }
    if (child.parent != nullptr) removeChild(vm, child);
    index = std::min(index, parent.children.size());
    parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(index), &child);
    child.parent = &parent;
    sendEvent(vm, child.script, "added", true);
    if (onStage(parent)) sendToTree(vm, child, "addedToStage");
}

void removeChild(Machine& vm, DisplayNode& child) {
    if (child.parent == nullptr) return;
    sendEvent(vm, child.script, "removed", true);
    // Sent before detach, while the parent chain still reaches the stage.
    if (onStage(child)) sendToTree(vm, child, "removedFromStage");
    detach(child);
    // With depth -1 the timeline treats it as script-added and leaves it alone.
    child.depth = -1;
}

swf::Matrix concatenatedMatrix(const DisplayNode& node) {
    swf::Matrix m = node.matrix;
    int guard = 0;
    // Each parent's matrix is applied on the left, so the node's own matrix acts first. The guard
    // stops the walk after 10,000 ancestors.
    for (const DisplayNode* p = node.parent; p != nullptr && guard < 10'000; p = p->parent, ++guard) m = p->matrix * m;
    return m;
}

}  // namespace lumigrab::player::avm2::display
