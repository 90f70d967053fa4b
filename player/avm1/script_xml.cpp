// The XML and XMLNode classes of ActionScript 1/2: a tree of element (type 1) and text
// (type 3) nodes, each node an object of the scripts' own (within their budget), read with
// expat from XML text as lenient as players are (several top-level nodes, a declaration and
// a DOCTYPE kept as text), and written back by toString.
#include "script_machine.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumigrab::player::avm1 {
namespace {

// The node types scripts read as nodeType: 1 for elements, 3 for text.
constexpr std::uint8_t kElement = 1;
constexpr std::uint8_t kText = 3;
// The element wrapped around the text so that expat takes several top-level nodes.
constexpr std::string_view kWrapper = "lumigrab-xml";

// Arguments past the end read as undefined, through one shared static, so callers may ask for any
// index.
const Value& argument(const std::vector<Value>& args, std::size_t i) {
    static const Value kUndefined = Undefined{};
    return i < args.size() ? args[i] : kUndefined;
}

// The tree expat reads, before any of it becomes objects: the callbacks run inside C code,
// where nothing may throw.
struct Parsed {
    // Elements use name, attributes and children; text nodes use value only.
    std::uint8_t type = kElement;
    std::string name;
    std::string value;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<Parsed>> children;
};

// open is the stack of elements being read, with the root given by parseXml at its bottom, so
// open.back() is where new nodes go; nodes counts every node made, the wrapper included, against
// kMaxScriptObjects.
struct Reader {
    std::vector<Parsed*> open;
    std::size_t nodes = 0;
    bool full = false;  // past the objects scripts may have: the rest is left out
    bool deep = false;  // nested past kMaxXmlNesting: the rest is left out, as malformed
    XML_Parser parser = nullptr;

    // The count rises before the node is made, so the node past the limit stops the parser and
    // yields null, and nothing is added.
    Parsed* add(std::uint8_t type) {
        if (++nodes > kMaxScriptObjects) {
            full = true;
            XML_StopParser(parser, XML_FALSE);
            return nullptr;
        }
        auto& made = open.back()->children.emplace_back(std::make_unique<Parsed>());
        made->type = type;
        return made.get();
    }
    static void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& r = *static_cast<Reader*>(data);
        try {
            // The first element at the root is the wrapper: it is counted but pushes the root
            // again, so its children land straight in the root and its end tag pops back to it.
            if (r.open.size() == 1 && r.nodes == 0 && name == kWrapper) {
                r.open.push_back(r.open.back());  // the wrapper itself
                ++r.nodes;
                return;
            }
            // Nesting past kMaxXmlNesting sets deep and stops the parser instead of adding the
            // element.
            if (r.open.size() > static_cast<std::size_t>(kMaxXmlNesting)) {
                r.deep = true;
                XML_StopParser(r.parser, XML_FALSE);
                return;
            }
            Parsed* node = r.add(kElement);
            if (node == nullptr) {
                return;
            }
            node->name = name;
            // expat passes attributes as a null-ended list of name, value pairs.
            for (std::size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
                node->attributes.emplace_back(attributes[i], attributes[i + 1]);
            }
            r.open.push_back(node);
        } catch (const std::bad_alloc&) {
            r.full = true;
            XML_StopParser(r.parser, XML_FALSE);
        }
    }
    static void onEnd(void* data, const XML_Char*) {
        auto& r = *static_cast<Reader*>(data);
        // The root at the bottom is never popped, so onText always has an open element.
        if (r.open.size() > 1) {
            r.open.pop_back();
        }
    }
    static void onText(void* data, const XML_Char* text, int length) {
        auto& r = *static_cast<Reader*>(data);
        try {
            auto& siblings = r.open.back()->children;
            // expat may hand one run of text over several calls, so text straight after text
            // extends the last text node instead of making a new one.
            Parsed* node = !siblings.empty() && siblings.back()->type == kText ? siblings.back().get() : r.add(kText);
            if (node != nullptr) {
                // A negative length is taken as zero before the cast to size_t.
                node->value.append(text, static_cast<std::size_t>(std::max(length, 0)));
            }
        } catch (const std::bad_alloc&) {
            r.full = true;
            XML_StopParser(r.parser, XML_FALSE);
        }
    }
};

using ExpatParser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)>;

bool whitespace(const std::string& text) {
    // Empty text also counts as white space.
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string escaped(const std::string& text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Attribute values also escape both quote kinds; text nodes keep quotes as they are.
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\'': out += attribute ? "&apos;" : "'"; break;
        default: out += c;
        }
    }
    return out;
}

// Takes `<?...?>` or `<!DOCTYPE ...>` off the front of `body` (after white space) when it
// starts with `open`; returns what was taken.
std::string takeLeading(std::string& body, std::string_view open, std::string_view close) {
    // If close is never found the rest of the body is taken; the erase also drops the white space
    // before start.
    const std::size_t start = body.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || body.compare(start, open.size(), open) != 0) {
        return {};
    }
    const std::size_t end = body.find(close, start);
    const std::size_t stop = end == std::string::npos ? body.size() : end + close.size();
    std::string taken = body.substr(start, stop - start);
    body.erase(0, stop);
    return taken;
}

}  // namespace

std::size_t Machine::newXmlNode(ObjectKind kind, std::uint8_t type, std::string name, std::string value) {
    // The budget is checked before the object is made, so a Halt leaves neither a new object nor
    // counted bytes.
    const std::size_t bytes = name.size() + value.size();
    if (s_.storedBytes + bytes > kMaxScriptStoredBytes) {
        throw Halt{};
    }
    const ObjectRef made = newObject(kind);
    s_.storedBytes += bytes;
    XmlNode& node = s_.xmlNodes[made.index];
    node.type = type;
    node.name = std::move(name);
    node.value = std::move(value);
    return made.index;
}

XmlNode* Machine::xmlNode(const Value& v) {
    // Null for anything but an ObjectRef with an XML node behind it.
    const auto* ref = std::get_if<ObjectRef>(&v);
    if (ref == nullptr) {
        return nullptr;
    }
    const auto found = s_.xmlNodes.find(ref->index);
    return found != s_.xmlNodes.end() ? &found->second : nullptr;
}

Value Machine::newXml(const std::vector<Value>& args) {
    // A document is a loader object whose node has named false: it has no tag of its own, and
    // toString prints only its declarations and children.
    const Value made = newLoader(ObjectKind::Xml, {});
    const std::size_t index = std::get<ObjectRef>(made).index;
    s_.xmlNodes[index].named = false;
    setMember(made, "status", 0.0);
    // An undefined argument leaves the document empty; anything else is read as text.
    if (!args.empty() && !std::holds_alternative<Undefined>(args.front())) {
        parseXml(index, toString(args.front()));
    }
    return made;
}

Value Machine::newXmlNodeOf(const std::vector<Value>& args) {
    const double type = toNumber(argument(args, 0));
    const std::string text = toString(argument(args, 1));
    // Type 3 makes a text node holding the text; any other type, such as 1 or 5, makes an element
    // named by the text.
    return type == kText ? ObjectRef{newXmlNode(ObjectKind::XmlNode, kText, {}, text)}
                         : ObjectRef{newXmlNode(ObjectKind::XmlNode, kElement, text, {})};
}

void Machine::parseXml(std::size_t document, const std::string& text) {
    // The old children go.
    for (const std::size_t child : std::exchange(s_.xmlNodes[document].children, {})) {
        // Old children are only unlinked, not removed as objects, so they remain as detached
        // nodes.
        s_.xmlNodes[child].parent = 0;
    }
    std::string body = text;
    // expat rejects a declaration or DOCTYPE inside an element, so both are cut off before
    // wrapping and kept as text for xmlDecl and docTypeDecl.
    std::string declaration = takeLeading(body, "<?xml", "?>");
    std::string doctype = takeLeading(body, "<!DOCTYPE", ">");
    // One step plus one per 64 bytes of body, e.g. 130 bytes cost 3 steps.
    step(1 + body.size() / 64);
    Parsed root;
    Reader reader;
    reader.open.push_back(&root);
    const ExpatParser parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
    if (!parser) {
        throw Halt{};
    }
    reader.parser = parser.get();
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), Reader::onStart, Reader::onEnd);
    XML_SetCharacterDataHandler(parser.get(), Reader::onText);
    const std::string open = "<" + std::string(kWrapper) + ">";
    const std::string wrapped = open + body + "</" + std::string(kWrapper) + ">";
    // The length is capped at the largest int expat takes.
    const XML_Status status = XML_Parse(parser.get(), wrapped.data(), static_cast<int>(std::min<std::size_t>(wrapped.size(), 0x7fffffff)), XML_TRUE);
    // status stays 0 on success and when the object budget ran out; too deep a nesting reads as
    // -6, like malformed text.
    double code = reader.deep ? -6 : 0;
    if (status != XML_STATUS_OK && !reader.full && !reader.deep) {
        const XML_Error error = XML_GetErrorCode(parser.get());
        // The byte index counts within the wrapped text: for body "<a>" the open tag takes 14
        // bytes, the body ends at 17, and a mismatch there at the wrapper's end tag gives -9.
        const auto at = static_cast<std::size_t>(std::max<XML_Index>(XML_GetCurrentByteIndex(parser.get()), 0));
        switch (error) {
        case XML_ERROR_UNCLOSED_CDATA_SECTION: code = -2; break;
        // At the wrapper's end tag an element was left open; before it, an end tag closed none.
        case XML_ERROR_TAG_MISMATCH: code = at >= open.size() + body.size() ? -9 : -10; break;
        case XML_ERROR_NO_MEMORY: code = -7; break;
        default: code = -6;
        }
    }
    // ignoreWhite is read when parsing, so changing it afterwards only matters at the next parse.
    const bool ignoreWhite = toBool(getMember(ObjectRef{document}, "ignoreWhite"));
    // Objects are made from the tree read, depth first, within the budgets.
    std::vector<std::pair<const Parsed*, std::size_t>> pending{{&root, document}};
    // Each entry pairs a node read with the object it becomes; a node's children are made and
    // appended in their order before any of them is visited.
    while (!pending.empty()) {
        const auto [from, into] = pending.back();
        pending.pop_back();
        for (const auto& child : from->children) {
            // Empty text, and with ignoreWhite white-space-only text, makes no node and costs no
            // step.
            if (child->type == kText && (child->value.empty() || (ignoreWhite && whitespace(child->value)))) {
                continue;
            }
            step(1);
            const std::size_t made = newXmlNode(ObjectKind::XmlNode, child->type, child->name, child->value);
            if (!child->attributes.empty()) {
                const ObjectRef attributes = newObject(ObjectKind::Plain);
                // attributes and parent hold an object index plus one, so 0 means none.
                s_.xmlNodes[made].attributes = attributes.index + 1;
                for (const auto& [name, value] : child->attributes) {
                    setObjectMember(attributes.index, name, value);
                }
            }
            s_.xmlNodes[made].parent = into + 1;
            s_.xmlNodes[into].children.push_back(made);
            pending.emplace_back(child.get(), made);
        }
    }
    const ObjectRef doc{document};
    setMember(doc, "status", code);
    setMember(doc, "xmlDecl", declaration.empty() ? Value(Undefined{}) : Value(std::move(declaration)));
    setMember(doc, "docTypeDecl", doctype.empty() ? Value(Undefined{}) : Value(std::move(doctype)));
}

std::string Machine::xmlText(std::size_t index, int depth) {
    // Writes a node and, recursively, its children; depth counts from the node asked for, and
    // nesting past kMaxXmlNesting or output past kMaxScriptString halts.
    step(1);
    if (depth > kMaxXmlNesting) {
        throw Halt{};
    }
    const XmlNode& node = s_.xmlNodes[index];
    if (node.type == kText) {
        return escaped(node.value, false);
    }
    std::string out;
    // The document node prints its kept declaration and DOCTYPE, then its children with no tag
    // around them.
    if (!node.named) {
        for (const char* member : {"xmlDecl", "docTypeDecl"}) {
            if (const Value v = getMember(ObjectRef{index}, member); !std::holds_alternative<Undefined>(v)) {
                out += toString(v);
            }
        }
    } else {
        out = "<" + node.name;
        if (node.attributes != 0) {
            // Attributes print in the order of the attribute object's members, values escaped for
            // attributes and names as they are.
            for (const auto& [name, value] : s_.objects[node.attributes - 1].members) {
                out += " " + name + "=\"" + escaped(toString(value), true) + "\"";
            }
        }
        // A named element with no children prints self-closed, e.g. <br />.
        if (s_.xmlNodes[index].children.empty()) {
            return out + " />";
        }
        out += ">";
    }
    // The loop walks a copy of the child list, so changes to this node's children during the
    // recursion do not disturb it.
    const std::vector<std::size_t> children = s_.xmlNodes[index].children;
    for (const std::size_t child : children) {
        out += xmlText(child, depth + 1);
        if (out.size() > kMaxScriptString) {
            throw Halt{};
        }
    }
    return node.named ? out + "</" + s_.xmlNodes[index].name + ">" : out;
}

// Gives the DOM properties worked out from the node's fields; nullopt when the object has no XML
// node or the name is none of these.
std::optional<Value> Machine::xmlProperty(std::size_t index, const std::string& name) {
    const auto found = s_.xmlNodes.find(index);
    if (found == s_.xmlNodes.end()) {
        return std::nullopt;
    }
    const XmlNode& node = found->second;
    const auto nodeOr = [](std::optional<std::size_t> n) { return n ? Value(ObjectRef{*n}) : Value(Null{}); };
    // A sibling by offset from this node's place among its parent's children; null past either
    // end, and for a node without parent.
    const auto sibling = [&](int offset) -> std::optional<std::size_t> {
        if (node.parent == 0) {
            return std::nullopt;
        }
        const auto& siblings = s_.xmlNodes[node.parent - 1].children;
        const auto at = std::find(siblings.begin(), siblings.end(), index);
        const auto i = (at - siblings.begin()) + offset;
        return i >= 0 && i < static_cast<std::ptrdiff_t>(siblings.size()) ? std::optional(siblings[static_cast<std::size_t>(i)])
                                                                           : std::nullopt;
    };
    if (name == "nodeType") {
        return Value(static_cast<double>(node.type));
    }
    if (name == "nodeName") {
        // The document node and text nodes have a null nodeName.
        return node.type == kElement && node.named ? Value(node.name) : Value(Null{});
    }
    if (name == "nodeValue") {
        return node.type == kText ? Value(node.value) : Value(Null{});
    }
    if (name == "firstChild" || name == "lastChild") {
        if (node.children.empty()) {
            return Value(Null{});
        }
        return Value(ObjectRef{name == "firstChild" ? node.children.front() : node.children.back()});
    }
    if (name == "nextSibling") {
        return nodeOr(sibling(1));
    }
    if (name == "previousSibling") {
        return nodeOr(sibling(-1));
    }
    if (name == "parentNode") {
        return node.parent != 0 ? Value(ObjectRef{node.parent - 1}) : Value(Null{});
    }
    if (name == "childNodes") {
        std::vector<Value> elements;
        for (const std::size_t child : node.children) {
            elements.emplace_back(ObjectRef{child});
        }
        // Each node has one childNodes array, made on first read and refilled from its children on
        // every read, so an array taken earlier shows the current children again after the next
        // read.
        std::size_t array = node.childArray;
        if (array == 0) {
            array = newArray({}).index + 1;
            s_.xmlNodes[index].childArray = array;
        }
        replaceElements(ObjectRef{array - 1}, std::move(elements));
        return Value(ObjectRef{array - 1});
    }
    if (name == "attributes") {
        // A node without attributes gets an empty object on first read, so scripts can add
        // attributes through it.
        if (node.attributes == 0) {
            const std::size_t made = newObject(ObjectKind::Plain).index;
            s_.xmlNodes[index].attributes = made + 1;
        }
        return Value(ObjectRef{s_.xmlNodes[index].attributes - 1});
    }
    return std::nullopt;
}

bool Machine::setXmlProperty(std::size_t index, const std::string& name, const Value& value) {
    const auto found = s_.xmlNodes.find(index);
    // Only nodeName and nodeValue are handled; true is returned for both whatever the node kind,
    // and a name set on a text node or document, or a value set on an element, is dropped after
    // its text is charged.
    if (found == s_.xmlNodes.end() || (name != "nodeName" && name != "nodeValue")) {
        return false;
    }
    std::string text = toString(value);
    if (s_.storedBytes + text.size() > kMaxScriptStoredBytes) {
        throw Halt{};
    }
    s_.storedBytes += text.size();
    XmlNode& node = s_.xmlNodes[index];
    if (name == "nodeName" && node.type == kElement && node.named) {
        node.name = std::move(text);
    } else if (name == "nodeValue" && node.type == kText) {
        node.value = std::move(text);
    }
    return true;
}

// Takes `child` from where it is; false when it is `parent` or holds it.
bool Machine::detachXml(std::size_t child, std::size_t parent) {
    // Walks up from parent towards the root; meeting child would put a node inside itself, and the
    // hop limit bounds the walk.
    int hops = 0;
    for (std::size_t at = parent + 1; at != 0; at = s_.xmlNodes[at - 1].parent) {
        if (at - 1 == child || ++hops > kMaxXmlNesting) {
            return false;
        }
    }
    // A child without a parent stays as it is.
    if (const std::size_t old = s_.xmlNodes[child].parent; old != 0) {
        std::erase(s_.xmlNodes[old - 1].children, child);
        s_.xmlNodes[child].parent = 0;
    }
    return true;
}

std::optional<Value> Machine::callXmlMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args) {
    if (!s_.xmlNodes.contains(owner.index)) {
        return std::nullopt;
    }
    // An argument counts as a node only when it is an ObjectRef with an XML node behind it.
    const auto nodeArgument = [&](std::size_t i) -> std::optional<std::size_t> {
        const auto* ref = std::get_if<ObjectRef>(&argument(args, i));
        return ref != nullptr && s_.xmlNodes.contains(ref->index) ? std::optional(ref->index) : std::nullopt;
    };
    if (name == "toString") {
        return Value(xmlText(owner.index, 0));
    }
    if (name == "hasChildNodes") {
        return Value(!s_.xmlNodes[owner.index].children.empty());
    }
    if (name == "createElement" || name == "createTextNode") {
        // Both make a free node, with no parent, for appendChild or insertBefore to place.
        const std::string text = toString(argument(args, 0));
        return name == "createElement" ? Value(ObjectRef{newXmlNode(ObjectKind::XmlNode, kElement, text, {})})
                                       : Value(ObjectRef{newXmlNode(ObjectKind::XmlNode, kText, {}, text)});
    }
    if (name == "parseXML") {
        parseXml(owner.index, toString(argument(args, 0)));
        return Value(Undefined{});
    }
    if (name == "appendChild" || name == "insertBefore") {
        const std::optional<std::size_t> child = nodeArgument(0);
        // A non-node argument, or a move that would put a node inside itself, does nothing.
        if (!child || !detachXml(*child, owner.index)) {
            return Value(Undefined{});
        }
        auto& children = s_.xmlNodes[owner.index].children;
        const std::optional<std::size_t> before = name == "insertBefore" ? nodeArgument(1) : std::nullopt;
        // With no second node, or one not among the children, insertBefore appends at the end.
        const auto at = before ? std::find(children.begin(), children.end(), *before) : children.end();
        children.insert(at, *child);
        s_.xmlNodes[*child].parent = owner.index + 1;
        return Value(Undefined{});
    }
    if (name == "removeNode") {
        if (const std::size_t old = s_.xmlNodes[owner.index].parent; old != 0) {
            std::erase(s_.xmlNodes[old - 1].children, owner.index);
            s_.xmlNodes[owner.index].parent = 0;
        }
        return Value(Undefined{});
    }
    // Copies with an explicit stack whose entries hold an original node and its copy's parent plus
    // one, 0 for the top copy; children are pushed in reverse so they are popped, and appended, in
    // their original order.
    if (name == "cloneNode") {
        const bool deep = toBool(argument(args, 0));
        std::vector<std::pair<std::size_t, std::size_t>> pending;  // (original, copy's parent + 1)
        pending.emplace_back(owner.index, 0);
        std::size_t top = 0;
        while (!pending.empty()) {
            const auto [from, into] = pending.back();
            pending.pop_back();
            step(1);
            const XmlNode original = s_.xmlNodes[from];
            const std::size_t made = newXmlNode(ObjectKind::XmlNode, original.type, original.name, original.value);
            // named carries over, so a cloned document is again a node that prints without a tag.
            s_.xmlNodes[made].named = original.named;
            if (original.attributes != 0) {
                const ObjectRef attributes = newObject(ObjectKind::Plain);
                s_.xmlNodes[made].attributes = attributes.index + 1;
                // The attribute values go into a new object, so the copy's attributes change apart
                // from the original's.
                const auto members = s_.objects[original.attributes - 1].members;
                for (const auto& [key, value] : members) {
                    setObjectMember(attributes.index, key, value);
                }
            }
            if (into == 0) {
                top = made;
            } else {
                s_.xmlNodes[made].parent = into;
                s_.xmlNodes[into - 1].children.push_back(made);
            }
            // Without deep only the node itself is copied, with no children.
            if (deep) {
                for (auto it = original.children.rbegin(); it != original.children.rend(); ++it) {
                    pending.emplace_back(*it, made + 1);
                }
            }
        }
        return Value(ObjectRef{top});
    }
    return std::nullopt;
}

}  // namespace lumigrab::player::avm1
