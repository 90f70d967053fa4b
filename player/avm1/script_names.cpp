// Names and paths as scripts write them: locals, this, _root, _level0 and _parent, dot paths
// ("a.b.x"), slash paths ("/a/b", "../a", "a/b:x") and the property numbers of GetProperty.
#include "script_machine.h"
#include "swf/ascii_case.h"
#include "swf/movie_data.h"

#include <algorithm>
#include <iterator>

namespace lumigrab::player::avm1 {
namespace {

// Properties by the numbers GetProperty and SetProperty use.
constexpr const char* kPropertyNames[] = {"_x",        "_y",          "_xscale", "_yscale", "_currentframe",
                                          "_totalframes", "_alpha",    "_visible", "_width",  "_height",
                                          "_rotation", "_target",     "_framesloaded", "_name"};

// Scripts reach sprites, buttons and text fields; a name given to anything else (a shape, a
// static text, a bitmap) stands for the clip that holds it.
bool scriptable(const DisplayObject& o) {
    return o.character == nullptr || std::holds_alternative<swf::Sprite>(*o.character) ||
           std::holds_alternative<swf::Button>(*o.character) || std::holds_alternative<swf::EditText>(*o.character) ||
           std::holds_alternative<swf::VideoStream>(*o.character);
}

}  // namespace

std::string Machine::propertyName(const Value& v) const {
    const double index = toNumber(v);
    const auto count = static_cast<double>(std::size(kPropertyNames));
    if (index >= 0 && index < count) {
        return kPropertyNames[static_cast<std::size_t>(index)];
    }
    return {};
}

// The display path as players print it: "/" then instance names.
std::string Machine::targetPath(const DisplayPath& path) const {
    std::string text;
    DisplayPath prefix;
    for (const std::uint16_t depth : path) {
        prefix.push_back(depth);
        const auto clip = resolve(root_, prefix);
        text += "/" + (clip && clip->object != nullptr ? clip->object->name : std::string());
    }
    return text.empty() ? "/" : text;
}

// The child of the object at `path` with instance name `name`, lowest depth first.
std::optional<ClipRef> Machine::child(const DisplayPath& path, const std::string& name) const {
    const auto clip = resolve(root_, path);
    if (!clip || clip->list == nullptr || name.empty()) {
        return std::nullopt;
    }
    const bool anyCase = s_.version < 7;
    std::size_t scanned = 0;
    for (const auto& [depth, o] : *clip->list) {
        if (++scanned % 64 == 0) {
            step(1);  // a long list costs its length
        }
        const bool same = anyCase ? swf::equalsIgnoringCase(o.name, name) : o.name == name;
        if (same) {
            DisplayPath found = path;
            if (scriptable(o)) {
                found.push_back(depth);
            }
            return ClipRef{std::move(found)};
        }
    }
    return std::nullopt;
}

// A target of GetProperty and SetProperty: "" is the script's target; otherwise a path in
// slash or dot form.
Value Machine::targetClip(const std::string& target) {
    if (target.empty()) {
        return ClipRef{target_};
    }
    return getVariable(target);
}

Value Machine::getVariable(const std::string& name) {
    if (name.find_first_of("/:") != std::string::npos) {
        return slashPath(name);
    }
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos) {
        Value v = lookUp(name.substr(0, dot));
        std::size_t from = dot + 1;
        while (true) {
            const std::size_t next = name.find('.', from);
            v = getMember(v, name.substr(from, next == std::string::npos ? std::string::npos : next - from));
            if (next == std::string::npos) {
                return v;
            }
            from = next + 1;
        }
    }
    return lookUp(name);
}

Value Machine::slashPath(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    const std::string clipPart = colon == std::string::npos ? text : text.substr(0, colon);
    DisplayPath path = clipPart.starts_with('/') ? DisplayPath{} : self_;
    std::size_t from = clipPart.starts_with('/') ? 1 : 0;
    while (from <= clipPart.size()) {
        const std::size_t next = std::min(clipPart.find('/', from), clipPart.size());
        const std::string segment = clipPart.substr(from, next - from);
        if (segment == "..") {
            if (path.empty()) {
                return Undefined{};
            }
            path.pop_back();
        } else if (segment == "_root" || segment == "_level0") {
            path.clear();
        } else if (const std::optional<int> n = levelNumber(segment)) {
            const std::optional<ClipRef> clip = level(*n);
            if (!clip) {
                return Undefined{};
            }
            path = clip->path;
        } else if (!segment.empty() && segment != ".") {
            const auto found = child(path, segment);
            if (!found) {
                return Undefined{};
            }
            path = found->path;
        }
        from = next + 1;
    }
    if (colon == std::string::npos) {
        return ClipRef{std::move(path)};
    }
    return getMember(ClipRef{std::move(path)}, text.substr(colon + 1));
}

// A bare name, along the scope chain: the objects of the with blocks being run, the running
// call's locals, the scopes its function closes over; then the names every script knows, the
// script's own timeline and _global.
Value Machine::lookUp(const std::string& name) {
    for (auto it = with_.rbegin(); it != with_.rend(); ++it) {
        if (Value member = getMember(*it, name); !std::holds_alternative<Undefined>(member)) {
            return member;
        }
    }
    if (inFunction_) {
        auto& own = locals();
        if (auto local = own.find(name); local != own.end()) {
            return local->second;
        }
    }
    for (std::size_t scope = closure_; scope != 0;) {
        step(1);
        if (s_.objects[scope - 1].kind == ObjectKind::WithScope) {
            const Value object = s_.objects[scope - 1].target;
            if (Value member = getMember(object, name); !std::holds_alternative<Undefined>(member)) {
                return member;
            }
        } else {
            const auto& vars = s_.objects[scope - 1].members;
            if (const auto found = vars.find(name); found != vars.end()) {
                return found->second;
            }
        }
        scope = s_.objects[scope - 1].link;
    }
    if (name == "super" && inFunction_) {
        return superObject();
    }
    if (name == "this") {
        return inFunction_ ? this_ : Value(ClipRef{self_});
    }
    if (name == "_root") {
        // The root of a movie loaded into a level is the level's clip.
        return ClipRef{!self_.empty() && self_.front() > kLevelDepth ? DisplayPath{self_.front()} : DisplayPath{}};
    }
    if (name.starts_with("_level")) {
        if (const std::optional<int> n = levelNumber(name)) {
            std::optional<ClipRef> clip = level(*n);
            return clip ? Value(std::move(*clip)) : Value(Undefined{});
        }
    }
    if (name == "_parent") {
        if (self_.empty()) {
            return Undefined{};
        }
        return ClipRef{DisplayPath(self_.begin(), self_.end() - 1)};
    }
    if (std::optional<Value> global = globalObject(name)) {
        return std::move(*global);
    }
    Value own = getMember(ClipRef{self_}, name);
    if (std::holds_alternative<Undefined>(own)) {
        // What no timeline holds, _global may.
        const auto& globals = s_.objects[kGlobal].members;
        if (const auto found = globals.find(name); found != globals.end()) {
            return found->second;
        }
    }
    return own;
}

// SetVariable: a name along the scope chain, a member at the end of a path ("a.b.x",
// "/a:x"), or a property or variable of the script's own timeline.
void Machine::assign(const std::string& name, Value value) {
    const std::size_t split = name.find_last_of(".:");
    if (split == std::string::npos) {
        for (auto it = with_.rbegin(); it != with_.rend(); ++it) {
            if (!std::holds_alternative<Undefined>(getMember(*it, name))) {
                setMember(*it, name, std::move(value));
                return;
            }
        }
        if (inFunction_) {
            auto& own = locals();
            if (auto local = own.find(name); local != own.end()) {
                local->second = std::move(value);
                return;
            }
        }
        for (std::size_t scope = closure_; scope != 0;) {
            step(1);
            ScriptObject& o = s_.objects[scope - 1];
            if (o.kind == ObjectKind::WithScope) {
                const Value object = o.target;
                if (!std::holds_alternative<Undefined>(getMember(object, name))) {
                    setMember(object, name, std::move(value));
                    return;
                }
            } else if (const auto found = o.members.find(name); found != o.members.end()) {
                found->second = std::move(value);
                return;
            }
            scope = s_.objects[scope - 1].link;
        }
    }
    if (split != std::string::npos && split > 0) {
        setMember(getVariable(name.substr(0, split)), name.substr(split + 1), std::move(value));
        return;
    }
    setMember(ClipRef{self_}, name, std::move(value));
}

}  // namespace lumigrab::player::avm1
