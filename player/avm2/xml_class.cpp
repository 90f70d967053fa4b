/*
 * Implements the E4X classes XML and XMLList, plus QName and Namespace, as native methods, along
 * with exported functions that get, set, test, delete and search names on XML values. An XML value
 * is an Object carrying a shared XmlNode with its kind, names, value, parent, children and
 * attributes. An XMLList holds XML values in its elements, and itemsOf reduces either kind to
 * nodes so one method table serves both classes. expat turns text into nodes inside a wrapper
 * element, Printer turns nodes back into text, and both read their options from the XML class
 * object's properties. matchOf turns a machine name into a Match that select, descend and the
 * exported functions test nodes against.
 */
#include "xml_class.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace lumigrab::player::avm2 {

namespace {

using Kind = XmlNode::Kind;

// Deeper markup is refused: the parser and the printer recurse by element.
constexpr int kMaxDepth = 256;

// Missing arguments read as undefined.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Callers pass only objects known to carry a node, through isXml or itemsOf.
XmlNode& node(Object* o) { return *o->xml; }

[[noreturn]] void typeError(Machine& vm, int id, const std::string& message) {
    // The message is prefixed with "Error #id: ", and the id is passed as the second constructor
    // argument. The error is thrown as a ScriptException so that script catch blocks receive it.
    const Value args[] = {vm.str("Error #" + std::to_string(id) + ": " + message), Value::integer(id)};
    throw ScriptException{vm.construct(vm.definition("TypeError"), args)};
}

Object* newNode(Machine& vm, Kind kind) {
    // Charges the node's size to the machine before attaching it; the node starts with no name,
    // value or parent.
    Object* o = vm.newObject(vm.builtin("XML"));
    vm.charge(sizeof(XmlNode));
    o->xml = std::make_shared<XmlNode>();
    o->xml->kind = kind;
    return o;
}

Object* newList(Machine& vm, std::vector<Value> items = {}) {
    Object* o = vm.newObject(vm.builtin("XMLList"));
    // Charges one Value per item held.
    vm.charge(items.size() * sizeof(Value));
    o->elements = std::move(items);
    return o;
}

// Reads a flag such as ignoreWhitespace from the XML class object, so a script setting
// XML.ignoreWhitespace = false affects the next parse.
bool setting(Machine& vm, const char* name) { return toBoolean(vm.getPublic(Value::object(vm.builtin("XML")->object), name)); }

// The items of an XML (itself) or an XMLList.
std::vector<Object*> itemsOf(Value v) {
    // A non-object gives no items. Elements of a list that are not XML are skipped.
    std::vector<Object*> out;
    if (!v.isObject()) return out;
    if (isXml(v.o)) {
        out.push_back(v.o);
    } else if (isXmlList(v.o)) {
        for (const Value& e : v.o->elements) {
            if (e.isObject() && isXml(e.o)) out.push_back(e.o);
        }
    }
    return out;
}

Object* single(Machine& vm, Value self, const char* method) {
    const auto items = itemsOf(self);
    // Used by the one-item methods. Both an empty list and a list of two or more raise error 1086.
    if (items.size() != 1) typeError(vm, 1086, std::string("The ") + method + " method only works on lists containing one item.");
    return items[0];
}

// ---------------------------------------------------------------- names

struct Match {
    // True to match attributes only; false matches elements only.
    bool attribute = false;
    // True when the local name is "*".
    bool anyName = true;
    std::string local;
    bool anyNs = false;
    std::vector<std::string> uris;  // one of these; empty with anyNs
};

// The namespaces of a name's set as URIs: the public one stands for no namespace and the
// default XML namespace.
Match matchOf(Machine& vm, const Machine::Name& name) {
    // The result depends on the name's source: a QName object gives its own localName and uri, a
    // qualified name gives one namespace, and other names get the no-namespace URI plus the
    // default XML namespace.
    Match m;
    m.attribute = name.attribute;
    // For a QName, a null uri matches any namespace, and a localName of "*" matches any name.
    if (name.hasRuntime && name.runtime.isObject() && name.runtime.o->cls == vm.builtin("QName")) {
        const Value local = vm.getPublic(name.runtime, "localName");
        const Value uri = vm.getPublic(name.runtime, "uri");
        m.local = vm.toString(local);
        m.anyName = m.local == "*";
        if (uri.type == Type::Null) m.anyNs = true;
        else m.uris.push_back(vm.toString(uri));
        return m;
    }
    // A static name is used first, then a runtime value, and with neither the name matches
    // anything.
    std::string local;
    if (name.name != nullptr) {
        local = *name.name;
    } else if (name.hasRuntime) {
        local = vm.toString(name.runtime);
    } else {
        local = "*";
    }
    // A string such as "@id" selects the attribute named id even when the name was not flagged as
    // an attribute.
    if (!m.attribute && local.starts_with('@')) {
        m.attribute = true;
        local.erase(0, 1);
    }
    m.anyName = local == "*";
    m.local = local;
    // A set of exactly one non-public namespace is a qualified name. If the machine knows no URI
    // for it, any namespace matches.
    if (name.nss.size() == 1 && !name.hasNs(vm.publicNs())) {
        // A qualified name (ns::x): the namespace whose id it has.
        if (auto uri = vm.namespaceUri(name.nss[0])) m.uris.push_back(std::move(*uri));
        else m.anyNs = true;
        return m;
    }
    m.uris.push_back("");
    // Attributes are not matched against the default XML namespace, only against the empty URI.
    if (!vm.defaultXmlNamespace.empty() && !m.attribute) m.uris.push_back(vm.defaultXmlNamespace);
    // An empty namespace set matches any namespace, whatever uris holds.
    if (name.nss.empty()) m.anyNs = true;
    return m;
}

bool matches(const Match& m, const XmlNode& n) {
    // An attribute match accepts only attribute nodes, and any other match accepts only elements.
    // For example, child("*") skips text, comments and processing instructions.
    if (m.attribute != (n.kind == Kind::Attribute)) return false;
    if (!m.attribute && n.kind != Kind::Element) return false;
    if (!m.anyName && n.name != m.local) return false;
    return m.anyNs || std::ranges::find(m.uris, n.uri) != m.uris.end();
}

// ---------------------------------------------------------------- parsing

struct Parser {
    // Carries state across expat's callbacks. open is the stack of elements still open, with the
    // wrapper's parent root at the bottom, and text gathers consecutive character data so that
    // each run becomes one Text node.
    Parser(Machine& machine, Object* top) : vm(machine), root(top) {}
    Machine& vm;
    Object* root;
    std::vector<Object*> open;
    // expat reports a namespace declaration before the start of the element that declares it, so
    // declarations wait here until onStart.
    std::vector<std::pair<std::string, std::string>> pendingNamespaces;
    std::string text;
    bool ignoreWhitespace = true;
    bool ignoreComments = true;
    bool ignoreInstructions = true;
    // The first exception raised inside a callback, held until XML_Parse returns.
    std::exception_ptr error;
    XML_Parser parser = nullptr;

    static void split(const XML_Char* raw, std::string& uri, std::string& local, std::string& prefix) {
        // With triplets on, expat names a node as uri, local and prefix joined by the separator
        // set in parse. For example, "u\x01a\x01p" gives uri u, local a and prefix p. A name with
        // no separator has no namespace, so only local is set.
        const std::string s(raw);
        const auto a = s.find('\x01');
        if (a == std::string::npos) {
            local = s;
            return;
        }
        uri = s.substr(0, a);
        const auto b = s.find('\x01', a + 1);
        local = s.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (b != std::string::npos) prefix = s.substr(b + 1);
    }

    void append(Object* child) {
        // The parent is the innermost open element. One Value is charged for the new child slot.
        Object* parent = open.back();
        child->xml->parent = parent;
        vm.charge(sizeof(Value));
        node(parent).children.push_back(child);
    }

    void flushText() {
        // Called before every other node is added and at each element end, so text keeps its place
        // among siblings.
        if (text.empty()) return;
        std::string t = std::move(text);
        // A moved-from string is left in an unspecified state, so it is cleared explicitly.
        text.clear();
        // With ignoreWhitespace set, a whitespace-only run adds no node and other runs are trimmed
        // at both ends: "  hi \n" becomes "hi".
        if (ignoreWhitespace) {
            const auto first = t.find_first_not_of(" \t\r\n");
            if (first == std::string::npos) return;
            t = t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1);
        }
        Object* n = newNode(vm, Kind::Text);
        vm.charge(t.size());
        node(n).value = std::move(t);
        append(n);
    }

    // Runs a callback's work; an error stops the parser and is rethrown once expat returns.
    template <typename F>
    void guarded(F&& work) {
        // Once an error is held, later callbacks do no work.
        if (error) return;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
            // The exception is not allowed to unwind through expat's C frames; it is held here and
            // parse rethrows it.
            XML_StopParser(parser, XML_FALSE);
        }
    }

    static void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& p = *static_cast<Parser*>(data);
        p.guarded([&] {
            p.flushText();
            // open counts the root and the wrapper too, so markup is refused once more than
            // kMaxDepth elements are open.
            if (p.open.size() > kMaxDepth) typeError(p.vm, 1090, "XML parser failure: element is malformed (nested too deeply).");
            Object* e = newNode(p.vm, Kind::Element);
            XmlNode& n = node(e);
            split(name, n.uri, n.name, n.prefix);
            // Declarations gathered since the previous element belong to this one.
            n.namespaces = std::move(p.pendingNamespaces);
            p.pendingNamespaces.clear();
            // expat passes attributes as name and value pairs in one array ending with a null.
            for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
                Object* attribute = newNode(p.vm, Kind::Attribute);
                XmlNode& an = node(attribute);
                split(a[0], an.uri, an.name, an.prefix);
                an.value = a[1];
                an.parent = e;
                p.vm.charge(an.value.size() + sizeof(Value));
                n.attributes.push_back(attribute);
            }
            p.append(e);
            p.open.push_back(e);
        });
    }

    static void onEnd(void* data, const XML_Char*) {
        auto& p = *static_cast<Parser*>(data);
        p.guarded([&] {
            p.flushText();
            p.open.pop_back();
        });
    }

    static void onText(void* data, const XML_Char* s, int length) {
        auto& p = *static_cast<Parser*>(data);
        p.guarded([&] {
            p.vm.charge(static_cast<std::size_t>(length));
            p.text.append(s, static_cast<std::size_t>(length));
        });
    }

    static void onComment(void* data, const XML_Char* s) {
        auto& p = *static_cast<Parser*>(data);
        // With only the root open, the comment lies outside the wrapper element and is dropped.
        if (p.ignoreComments || p.open.size() < 2) return;
        p.guarded([&] {
            p.flushText();
            Object* c = newNode(p.vm, Kind::Comment);
            node(c).value = s;
            p.append(c);
        });
    }

    static void onInstruction(void* data, const XML_Char* target, const XML_Char* body) {
        auto& p = *static_cast<Parser*>(data);
        if (p.ignoreInstructions || p.open.size() < 2) return;
        p.guarded([&] {
            p.flushText();
            Object* c = newNode(p.vm, Kind::Instruction);
            node(c).name = target;
            node(c).value = body;
            p.append(c);
        });
    }

    static void onNamespace(void* data, const XML_Char* prefix, const XML_Char* uri) {
        auto& p = *static_cast<Parser*>(data);
        // A null prefix is the default namespace and is stored as the empty prefix.
        p.guarded([&] { p.pendingNamespaces.emplace_back(prefix != nullptr ? prefix : "", uri != nullptr ? uri : ""); });
    }
};

using ExpatParser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)>;

// The nodes of `markup` read as the content of an element: what XML() and XMLList() take.
std::vector<Object*> parse(Machine& vm, const std::string& markup) {
    // The root is a scratch element that only collects the wrapper; its children are returned
    // detached.
    Parser p(vm, newNode(vm, Kind::Element));
    p.ignoreWhitespace = setting(vm, "ignoreWhitespace");
    p.ignoreComments = setting(vm, "ignoreComments");
    p.ignoreInstructions = setting(vm, "ignoreProcessingInstructions");
    p.open.push_back(p.root);
    // The separator makes expat report expanded names that split takes apart. The unique_ptr frees
    // the parser on every exit, including a rethrown error.
    const ExpatParser parser(XML_ParserCreateNS("UTF-8", '\x01'), XML_ParserFree);
    if (!parser) vm.throwError("Error", "the XML parser could not start");
    p.parser = parser.get();
    XML_SetUserData(parser.get(), &p);
    // Triplets keep each name's prefix so that printing can reproduce it.
    XML_SetReturnNSTriplet(parser.get(), XML_TRUE);
    XML_SetElementHandler(parser.get(), Parser::onStart, Parser::onEnd);
    XML_SetCharacterDataHandler(parser.get(), Parser::onText);
    XML_SetCommentHandler(parser.get(), Parser::onComment);
    XML_SetProcessingInstructionHandler(parser.get(), Parser::onInstruction);
    XML_SetStartNamespaceDeclHandler(parser.get(), Parser::onNamespace);
    // A declaration may only open a document, so it is taken off before the markup is wrapped.
    std::string body = markup;
    // Leading whitespace is allowed before the declaration. Everything up to and including "?>" is
    // erased, or the whole text when there is no "?>".
    if (const auto start = body.find_first_not_of(" \t\r\n"); start != std::string::npos && body.compare(start, 5, "<?xml") == 0) {
        const auto end = body.find("?>", start);
        body.erase(0, end == std::string::npos ? body.size() : end + 2);
    }
    // The wrapper declares the default XML namespace so that unprefixed names take it.
    const std::string open = "<_ xmlns=\"" + vm.defaultXmlNamespace + "\">";
    // Wrapping lets a fragment of several siblings parse: "<a/><b/>" becomes "<_><a/><b/></_>" and
    // yields two nodes.
    const std::string wrapped = vm.defaultXmlNamespace.empty() ? "<_>" + body + "</_>" : open + body + "</_>";
    // XML_Parse takes an int length, so the size is clamped. The text is passed in one final
    // chunk.
    const XML_Status status = XML_Parse(parser.get(), wrapped.data(), static_cast<int>(std::min<std::size_t>(wrapped.size(), 0x7fffffff)), XML_TRUE);
    // A callback error is rethrown first, since stopping the parser also makes the status non-OK.
    if (p.error) std::rethrow_exception(p.error);
    if (status != XML_STATUS_OK) {
        typeError(vm, 1090, std::string("XML parser failure: ") + XML_ErrorString(XML_GetErrorCode(parser.get())) + ".");
    }
    // The one element under the wrapper
    std::vector<Object*> nodes = node(p.root).children;
    std::vector<Object*> out;
    for (Object* n : nodes) {
        // Each result loses its parent so that it stands as a root.
        node(n).parent = nullptr;
        // the wrapper's own element is "_", a child of the document root
        if (node(n).kind == Kind::Element && node(n).name == "_" && node(n).uri == vm.defaultXmlNamespace && n == nodes.front()) {
            // The wrapper's children are the parsed nodes, returned in document order with their
            // parents cleared.
            for (Object* c : node(n).children) {
                node(c).parent = nullptr;
                out.push_back(c);
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------- printing

std::string escapeText(std::string_view s) {
    // Only &, < and > are replaced; quotes pass through unchanged.
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string escapeAttribute(std::string_view s) {
    // Tab, newline and carriage return become character references so that they survive the
    // attribute-value normalization a parser applies on reading.
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#xA;"; break;
        case '\r': out += "&#xD;"; break;
        case '\t': out += "&#x9;"; break;
        default: out += c;
        }
    }
    return out;
}

// Prints prefix:name when the node kept a prefix, else the bare name.
std::string qualified(const XmlNode& n) { return n.prefix.empty() ? n.name : n.prefix + ":" + n.name; }

struct Printer {
    // Both fields come from the XML class settings through printer.
    bool pretty;
    int indent;

    void print(const XmlNode& n, int level, std::string& out) const {
        switch (n.kind) {
        // When pretty printing, text is trimmed at both ends before escaping.
        case Kind::Text: out += escapeText(pretty ? trimmed(n.value) : n.value); return;
        // An attribute printed on its own gives only its escaped value.
        case Kind::Attribute: out += escapeAttribute(n.value); return;
        case Kind::Comment: out += "<!--" + n.value + "-->"; return;
        case Kind::Instruction: out += "<?" + n.name + (n.value.empty() ? "" : " " + n.value) + "?>"; return;
        case Kind::Element: break;
        }
        out += "<" + qualified(n);
        // Namespace declarations are printed as xmlns attributes before the ordinary attributes;
        // an empty prefix prints as xmlns="...".
        for (const auto& [prefix, uri] : n.namespaces) {
            out += prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"";
            out += escapeAttribute(uri) + "\"";
        }
        for (const Object* a : n.attributes) out += " " + qualified(*a->xml) + "=\"" + escapeAttribute(a->xml->value) + "\"";
        // An element with no children prints in the short form <a/>.
        if (n.children.empty()) {
            out += "/>";
            return;
        }
        out += ">";
        // With pretty printing, an element whose only child is text stays on one line, as in
        // <a>hi</a>. Otherwise each child starts a new line indented (level + 1) * indent spaces,
        // so at level 0 with indent 2, <a> holding <b/> and <c/> prints as "<a>\n  <b/>\n
        // <c/>\n</a>".
        const bool inline_ = !pretty || (n.children.size() == 1 && n.children[0]->xml->kind == Kind::Text);
        for (const Object* c : n.children) {
            if (!inline_) out += "\n" + std::string(static_cast<std::size_t>((level + 1) * indent), ' ');
            // Children below kMaxDepth levels are not printed, which bounds the recursion.
            if (level < kMaxDepth) print(*c->xml, level + 1, out);
        }
        if (!inline_) out += "\n" + std::string(static_cast<std::size_t>(level * indent), ' ');
        out += "</" + qualified(n) + ">";
    }

    static std::string trimmed(const std::string& s) {
        const auto first = s.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) return {};
        return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
    }
};

Printer printer(Machine& vm) {
    // The indent is clamped to 0 through 16, so a prettyIndent of 40 prints 16 spaces and -3
    // prints none.
    const int indent = vm.toInt32(vm.getPublic(Value::object(vm.builtin("XML")->object), "prettyIndent"));
    return Printer{setting(vm, "prettyPrinting"), std::clamp(indent, 0, 16)};
}

bool simpleContent(const XmlNode& n) {
    // A node other than an element is simple unless it is a comment or processing instruction. An
    // element is simple when it has no element children.
    if (n.kind != Kind::Element) return n.kind != Kind::Comment && n.kind != Kind::Instruction;
    return std::ranges::none_of(n.children, [](const Object* c) { return c->xml->kind == Kind::Element; });
}

std::string xmlString(Machine& vm, const XmlNode& n) {
    std::string out;
    printer(vm).print(n, 0, out);
    return out;
}

// XML's toString: the text of simple content, the markup of complex content.
std::string stringOf(Machine& vm, const XmlNode& n) {
    // A simple element's string is its text children joined with nothing between them, so
    // <a>x<!--c-->y</a> gives "xy".
    if (n.kind == Kind::Text || n.kind == Kind::Attribute) return n.value;
    if (n.kind == Kind::Element && simpleContent(n)) {
        std::string out;
        for (const Object* c : n.children) {
            if (c->xml->kind == Kind::Text) out += c->xml->value;
        }
        return out;
    }
    return xmlString(vm, n);
}

std::string listString(Machine& vm, const std::vector<Object*>& items, bool markup) {
    // When every item is simple and markup is not asked for, the items' strings are joined with no
    // separator. Otherwise each item's markup goes on its own line.
    const bool simple = std::ranges::all_of(items, [](const Object* o) { return simpleContent(*o->xml); });
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!markup && simple) {
            out += stringOf(vm, *items[i]->xml);
        } else {
            if (i != 0) out += "\n";
            out += xmlString(vm, *items[i]->xml);
        }
    }
    return out;
}

Object* deepCopy(Machine& vm, const Object* source, Object* parent, int depth = 0) {
    // Attributes are copied at the same depth and children one level deeper. Children past
    // kMaxDepth are not copied.
    Object* o = newNode(vm, source->xml->kind);
    XmlNode& n = node(o);
    const XmlNode& s = *source->xml;
    n.uri = s.uri;
    n.prefix = s.prefix;
    n.name = s.name;
    n.value = s.value;
    n.namespaces = s.namespaces;
    n.parent = parent;
    // Only the value text is charged here; names and namespace lists are copied without a charge.
    vm.charge(s.value.size());
    for (const Object* a : s.attributes) n.attributes.push_back(deepCopy(vm, a, o, depth));
    if (depth < kMaxDepth) {
        for (const Object* c : s.children) n.children.push_back(deepCopy(vm, c, o, depth + 1));
    }
    return o;
}

// A value as nodes to insert: XML as itself, lists as their items, anything else as text.
std::vector<Object*> nodesFor(Machine& vm, Value v) {
    // XML and list values give their own node objects, not copies, and adopt then re-parents them.
    // Any other value becomes one new text node holding its string.
    if (v.isObject() && isXmlOrList(v.o)) return itemsOf(v);
    Object* t = newNode(vm, Kind::Text);
    node(t).value = vm.toString(v);
    return {t};
}

void adopt(Object* parent, std::vector<Object*>& into, std::size_t at, const std::vector<Object*>& nodes) {
    // Sets each node's parent and inserts the nodes in order. A position past the end appends.
    for (Object* n : nodes) n->xml->parent = parent;
    into.insert(into.begin() + static_cast<std::ptrdiff_t>(std::min(at, into.size())), nodes.begin(), nodes.end());
}

// ---------------------------------------------------------------- methods

Value construct(Machine& vm, Value, std::span<const Value> args) {
    // An XML argument is deep copied, and a list of exactly one item copies that item; any other
    // list raises 1088. Other values are parsed as text, with null and undefined parsing as "".
    const Value v = arg(args, 0);
    if (v.isObject() && isXml(v.o)) return Value::object(deepCopy(vm, v.o, nullptr));
    if (v.isObject() && isXmlList(v.o)) {
        const auto items = itemsOf(v);
        if (items.size() == 1) return Value::object(deepCopy(vm, items[0], nullptr));
        typeError(vm, 1088, "The markup in the document following the root element must be well-formed.");
    }
    const std::string text = v.isNullish() ? "" : vm.toString(v);
    const auto nodes = parse(vm, text);
    // Text with no nodes, such as "" or only whitespace when whitespace is ignored, gives an empty
    // text node.
    if (nodes.empty()) return Value::object(newNode(vm, Kind::Text));
    if (nodes.size() > 1) typeError(vm, 1088, "The markup in the document following the root element must be well-formed.");
    return Value::object(nodes[0]);
}

Value convert(Machine& vm, Value self, std::span<const Value> args) {
    const Value v = arg(args, 0);
    // Calling XML(x) on an XML value returns that same value, while new XML(x) copies it.
    if (v.isObject() && isXml(v.o)) return v;
    return construct(vm, self, args);
}

Value constructList(Machine& vm, Value, std::span<const Value> args) {
    const Value v = arg(args, 0);
    // XML and list arguments give a new list sharing the same nodes. Text keeps every top-level
    // node it parses to.
    if (v.isObject() && isXmlOrList(v.o)) {
        std::vector<Value> items;
        for (Object* o : itemsOf(v)) items.push_back(Value::object(o));
        return Value::object(newList(vm, std::move(items)));
    }
    std::vector<Value> items;
    for (Object* o : parse(vm, v.isNullish() ? "" : vm.toString(v))) items.push_back(Value::object(o));
    return Value::object(newList(vm, std::move(items)));
}

Value convertList(Machine& vm, Value self, std::span<const Value> args) {
    const Value v = arg(args, 0);
    // Calling XMLList(x) on a list returns it unchanged.
    if (v.isObject() && isXmlList(v.o)) return v;
    return constructList(vm, self, args);
}

Value listOf(Machine& vm, const std::vector<Object*>& nodes) {
    std::vector<Value> items;
    items.reserve(nodes.size());
    for (Object* o : nodes) items.push_back(Value::object(o));
    return Value::object(newList(vm, std::move(items)));
}

Machine::Name nameFrom(Machine& vm, Value v, bool attribute) {
    // The name carries only the public namespace, so matchOf treats it as unqualified and accepts
    // no namespace or the default XML namespace. A QName argument is passed through as a runtime
    // name.
    Machine::Name n;
    n.one = vm.publicNs();
    n.nss = std::span(&n.one, 1);
    n.attribute = attribute;
    if (v.isObject() && v.o->cls == vm.builtin("QName")) {
        n.runtime = v;
        n.hasRuntime = true;
    } else {
        // undefined becomes "*", which matches any name.
        n.name = vm.intern(v.isUndefined() ? "*" : vm.toString(v));
    }
    return n;
}

std::vector<Object*> select(Machine& vm, Value self, const Machine::Name& name) {
    // Collects matching attributes or children of each item, keeping list order and then document
    // order.
    const Match m = matchOf(vm, name);
    std::vector<Object*> out;
    for (Object* item : itemsOf(self)) {
        const XmlNode& n = node(item);
        for (Object* c : m.attribute ? n.attributes : n.children) {
            if (matches(m, *c->xml)) out.push_back(c);
        }
    }
    return out;
}

void descend(const Match& m, Object* o, std::vector<Object*>& out, int depth) {
    // Attribute matches are taken at every level, and element matches among each node's children,
    // before that child's own descendants are visited.
    const XmlNode& n = node(o);
    if (m.attribute) {
        for (Object* a : n.attributes) {
            if (matches(m, *a->xml)) out.push_back(a);
        }
    }
    // Recursion stops below kMaxDepth levels, as in printing and copying.
    if (depth > kMaxDepth) return;
    for (Object* c : n.children) {
        if (!m.attribute && matches(m, *c->xml)) out.push_back(c);
        descend(m, c, out, depth + 1);
    }
}

Value mAttribute(Machine& vm, Value self, std::span<const Value> args) { return listOf(vm, select(vm, self, nameFrom(vm, arg(args, 0), true))); }
// Asking with undefined gives the name "*", so every attribute is returned.
Value mAttributes(Machine& vm, Value self, std::span<const Value>) { return listOf(vm, select(vm, self, nameFrom(vm, Value(), true))); }
Value mElements(Machine& vm, Value self, std::span<const Value> args) { return listOf(vm, select(vm, self, nameFrom(vm, arg(args, 0), false))); }

Value mChild(Machine& vm, Value self, std::span<const Value> args) {
    const Value which = arg(args, 0);
    // A numeric argument picks that child of each item, so on a list of two elements child(0)
    // gives both first children. A fraction such as 1.5 is truncated to 1, and an out-of-range
    // index skips that item.
    if (which.isNumeric()) {
        std::vector<Object*> out;
        const double i = which.asNumber();
        for (Object* item : itemsOf(self)) {
            const auto& children = node(item).children;
            if (i >= 0 && i < static_cast<double>(children.size())) out.push_back(children[static_cast<std::size_t>(i)]);
        }
        return listOf(vm, out);
    }
    return listOf(vm, select(vm, self, nameFrom(vm, which, false)));
}

Value mChildren(Machine& vm, Value self, std::span<const Value>) {
    std::vector<Object*> out;
    for (Object* item : itemsOf(self)) out.insert(out.end(), node(item).children.begin(), node(item).children.end());
    return listOf(vm, out);
}

// Instantiated once per node kind for text(), comments() and processingInstructions(); only direct
// children of each item are tested.
template <Kind K>
Value mOfKind(Machine& vm, Value self, std::span<const Value>) {
    std::vector<Object*> out;
    for (Object* item : itemsOf(self)) {
        for (Object* c : node(item).children) {
            if (c->xml->kind == K) out.push_back(c);
        }
    }
    return listOf(vm, out);
}

Value mDescendants(Machine& vm, Value self, std::span<const Value> args) {
    return xmlDescendants(vm, self, nameFrom(vm, arg(args, 0), false));
}

Value mToString(Machine& vm, Value self, std::span<const Value>) {
    // An XML value prints through stringOf, and a list prints through listString without forcing
    // markup.
    if (self.isObject() && isXml(self.o)) return vm.str(stringOf(vm, node(self.o)));
    return vm.str(listString(vm, itemsOf(self), false));
}

Value mToXMLString(Machine& vm, Value self, std::span<const Value>) { return vm.str(listString(vm, itemsOf(self), true)); }

Value mValueOf(Machine&, Value self, std::span<const Value>) { return self; }

// An XML value counts as one item and a non-XML value as zero.
Value mLength(Machine&, Value self, std::span<const Value>) { return Value::integer(static_cast<std::int32_t>(itemsOf(self).size())); }

Value mName(Machine& vm, Value self, std::span<const Value>) {
    const XmlNode& n = node(single(vm, self, "name"));
    // Text and comment nodes have no name and give null. Other kinds give a QName built from their
    // uri and name.
    if (n.kind == Kind::Text || n.kind == Kind::Comment) return Value::null();
    const Value args[] = {vm.str(n.uri), vm.str(n.name)};
    return vm.construct(vm.definition("QName"), args);
}

Value mLocalName(Machine& vm, Value self, std::span<const Value>) {
    const XmlNode& n = node(single(vm, self, "localName"));
    if (n.kind == Kind::Text || n.kind == Kind::Comment) return Value::null();
    return vm.str(n.name);
}

Value mNodeKind(Machine& vm, Value self, std::span<const Value>) {
    // Indexed by the node's Kind value, so this order must stay in step with the Kind enumeration.
    static constexpr const char* kinds[] = {"element", "text", "comment", "processing-instruction", "attribute"};
    return vm.str(kinds[static_cast<int>(node(single(vm, self, "nodeKind")).kind)]);
}

Value mParent(Machine&, Value self, std::span<const Value>) {
    // The result is undefined for an empty list, for items with different parents, or for a root.
    const auto items = itemsOf(self);
    if (items.empty()) return Value();
    Object* parent = items[0]->xml->parent;
    for (const Object* o : items) {
        if (o->xml->parent != parent) return Value();
    }
    return parent != nullptr ? Value::object(parent) : Value();
}

Value mHasSimpleContent(Machine&, Value self, std::span<const Value>) {
    const auto items = itemsOf(self);
    // A list of any length other than one is simple when it holds no elements, and an empty list
    // counts as simple.
    if (self.isObject() && isXmlList(self.o) && items.size() != 1) {
        return Value::boolean(std::ranges::none_of(items, [](const Object* o) { return o->xml->kind == Kind::Element; }));
    }
    return Value::boolean(items.empty() || simpleContent(*items[0]->xml));
}

Value mHasComplexContent(Machine& vm, Value self, std::span<const Value> args) {
    const auto items = itemsOf(self);
    // For one item, the answer is true only for an element with element children. Otherwise it is
    // true when any item is an element.
    if (items.size() == 1) return Value::boolean(items[0]->xml->kind == Kind::Element && !simpleContent(*items[0]->xml));
    (void)vm;
    (void)args;
    return Value::boolean(std::ranges::any_of(items, [](const Object* o) { return o->xml->kind == Kind::Element; }));
}

Value mCopy(Machine& vm, Value self, std::span<const Value>) {
    // Copies are detached roots. A list gives a new list of copies.
    if (self.isObject() && isXml(self.o)) return Value::object(deepCopy(vm, self.o, nullptr));
    std::vector<Object*> copies;
    for (Object* o : itemsOf(self)) copies.push_back(deepCopy(vm, o, nullptr));
    return listOf(vm, copies);
}

Value mAppendChild(Machine& vm, Value self, std::span<const Value> args) {
    Object* x = single(vm, self, "appendChild");
    auto nodes = nodesFor(vm, arg(args, 0));
    // One Value is charged per child slot added. x is returned so that calls can chain.
    vm.charge(nodes.size() * sizeof(Value));
    adopt(x, node(x).children, node(x).children.size(), nodes);
    return Value::object(x);
}

Value mPrependChild(Machine& vm, Value self, std::span<const Value> args) {
    Object* x = single(vm, self, "prependChild");
    auto nodes = nodesFor(vm, arg(args, 0));
    vm.charge(nodes.size() * sizeof(Value));
    adopt(x, node(x).children, 0, nodes);
    return Value::object(x);
}

Value mSetChildren(Machine& vm, Value self, std::span<const Value> args) {
    Object* x = single(vm, self, "setChildren");
    // The old children are dropped from the list before the new value's nodes are adopted.
    node(x).children.clear();
    auto nodes = nodesFor(vm, arg(args, 0));
    adopt(x, node(x).children, 0, nodes);
    return Value::object(x);
}

Value mChildIndex(Machine& vm, Value self, std::span<const Value>) {
    Object* x = single(vm, self, "childIndex");
    const Object* parent = node(x).parent;
    // Roots and attributes give -1, since attributes are not among their parent's children.
    if (parent == nullptr || node(x).kind == Kind::Attribute) return Value::integer(-1);
    const auto& siblings = parent->xml->children;
    const auto it = std::ranges::find(siblings, x);
    return Value::integer(it == siblings.end() ? -1 : static_cast<std::int32_t>(it - siblings.begin()));
}

Value mSetName(Machine& vm, Value self, std::span<const Value> args) {
    Object* x = single(vm, self, "setName");
    const Value v = arg(args, 0);
    // A QName sets both the name and the uri, while any other value sets the name and keeps the
    // uri. setLocalName shares this method.
    if (v.isObject() && v.o->cls == vm.builtin("QName")) {
        node(x).name = vm.toString(vm.getPublic(v, "localName"));
        node(x).uri = vm.toString(vm.getPublic(v, "uri"));
    } else {
        node(x).name = vm.toString(v);
    }
    return Value();
}

Value namespaceObject(Machine& vm, const std::string& prefix, const std::string& uri) {
    const Value args[] = {vm.str(prefix), vm.str(uri)};
    return vm.construct(vm.definition("Namespace"), args);
}

Value mNamespace(Machine& vm, Value self, std::span<const Value> args) {
    Object* x = single(vm, self, "namespace");
    // With no argument, the result is the node's own prefix and URI. With a prefix, declarations
    // are searched from the node up through its parents, the nearest winning; no match gives
    // undefined.
    if (args.empty()) return namespaceObject(vm, node(x).prefix, node(x).uri);
    const std::string prefix = vm.toString(args[0]);
    for (const Object* o = x; o != nullptr; o = o->xml->parent) {
        for (const auto& [p, uri] : o->xml->namespaces) {
            if (p == prefix) return namespaceObject(vm, p, uri);
        }
    }
    return Value();
}

Value mNamespaceDeclarations(Machine& vm, Value self, std::span<const Value>) {
    std::vector<Value> out;
    for (const auto& [prefix, uri] : node(single(vm, self, "namespaceDeclarations")).namespaces) out.push_back(namespaceObject(vm, prefix, uri));
    return Value::object(vm.newArray(std::move(out)));
}

Value mInScopeNamespaces(Machine& vm, Value self, std::span<const Value>) {
    std::vector<Value> out;
    std::vector<std::string> seen;
    for (const Object* o = single(vm, self, "inScopeNamespaces"); o != nullptr; o = o->xml->parent) {
        for (const auto& [prefix, uri] : o->xml->namespaces) {
            // A prefix declared nearer the node hides the same prefix declared further up, and
            // inner declarations are listed first.
            if (std::ranges::find(seen, prefix) != seen.end()) continue;
            seen.push_back(prefix);
            out.push_back(namespaceObject(vm, prefix, uri));
        }
    }
    return Value::object(vm.newArray(std::move(out)));
}

Value mContains(Machine& vm, Value self, std::span<const Value> args) {
    const Value v = arg(args, 0);
    if (!v.isObject() || !isXml(v.o)) return Value::boolean(false);
    const std::string target = xmlString(vm, node(v.o));
    for (const Object* o : itemsOf(self)) {
        // A match is either the same object or equal printed markup under the current print
        // settings.
        if (o == v.o || xmlString(vm, *o->xml) == target) return Value::boolean(true);
    }
    return Value::boolean(false);
}

Value mNormalize(Machine&, Value self, std::span<const Value>) { return self; }

// insertChildBefore(child1, child2) and insertChildAfter: a null child1 means the end or the start.
template <bool After>
Value mInsertChild(Machine& vm, Value self, std::span<const Value> args) {
    Object* x = single(vm, self, After ? "insertChildAfter" : "insertChildBefore");
    auto& children = node(x).children;
    const Value anchor = arg(args, 0);
    // A null or undefined anchor inserts at the start for insertChildAfter and at the end for
    // insertChildBefore.
    std::size_t at = After ? 0 : children.size();
    if (!anchor.isNullish()) {
        const auto items = itemsOf(anchor);
        const auto it = items.empty() ? children.end() : std::ranges::find(children, items[0]);
        // Only the anchor's first item is sought. An anchor that is not a child of x inserts
        // nothing and gives undefined.
        if (it == children.end()) return Value();
        at = static_cast<std::size_t>(it - children.begin()) + (After ? 1 : 0);
    }
    const auto nodes = nodesFor(vm, arg(args, 1));
    vm.charge(nodes.size() * sizeof(Value));
    adopt(x, children, at, nodes);
    return Value::object(x);
}

// replace(name or index, value): the first matching child becomes value, the others go.
Value mReplace(Machine& vm, Value self, std::span<const Value> args) {
    Object* x = single(vm, self, "replace");
    auto& children = node(x).children;
    const Value which = arg(args, 0);
    const auto nodes = nodesFor(vm, arg(args, 1));
    if (which.isNumeric()) {
        const double i = which.asNumber();
        // A negative index leaves x unchanged, and so does NaN, which fails every comparison.
        if (!(i >= 0)) return Value::object(x);
        if (i < static_cast<double>(children.size())) {
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
            adopt(x, children, static_cast<std::size_t>(i), nodes);
        } else {
            // An index at or past the end appends the value instead.
            adopt(x, children, children.size(), nodes);
        }
        return Value::object(x);
    }
    const Match m = matchOf(vm, nameFrom(vm, which, false));
    const auto it = std::ranges::find_if(children, [&](const Object* c) { return matches(m, *c->xml); });
    if (it == children.end()) return Value::object(x);
    const auto at = static_cast<std::size_t>(it - children.begin());
    // Every matching child goes, and the value takes the first one's place: with children a, b, a,
    // replace("a", x) leaves x, b.
    std::erase_if(children, [&](const Object* c) { return matches(m, *c->xml); });
    adopt(x, children, at, nodes);
    return Value::object(x);
}

std::pair<std::string, std::string> prefixAndUri(Machine& vm, Value ns) {
    // A Namespace gives its prefix and uri. A QName gives only its uri. Any other value becomes a
    // URI with no prefix, with null and undefined giving "".
    if (ns.isObject() && (ns.o->cls == vm.builtin("Namespace") || ns.o->cls == vm.builtin("QName"))) {
        const Value prefix = ns.o->cls == vm.builtin("Namespace") ? vm.getPublic(ns, "prefix") : Value();
        return {prefix.isNullish() ? "" : vm.toString(prefix), vm.toString(vm.getPublic(ns, "uri"))};
    }
    return {"", ns.isNullish() ? "" : vm.toString(ns)};
}

Value mAddNamespace(Machine& vm, Value self, std::span<const Value> args) {
    Object* x = single(vm, self, "addNamespace");
    const auto ns = prefixAndUri(vm, arg(args, 0));
    auto& declared = node(x).namespaces;
    // A declaration with the same prefix is replaced, and the new one goes last.
    std::erase_if(declared, [&](const auto& d) { return d.first == ns.first; });
    declared.push_back(ns);
    return Value::object(x);
}

Value mRemoveNamespace(Machine& vm, Value self, std::span<const Value> args) {
    Object* x = single(vm, self, "removeNamespace");
    const auto ns = prefixAndUri(vm, arg(args, 0));
    // Declarations are removed by URI, and also by prefix when a prefix was given.
    std::erase_if(node(x).namespaces, [&](const auto& d) { return d.second == ns.second && (ns.first.empty() || d.first == ns.first); });
    return Value::object(x);
}

Value mSetNamespace(Machine& vm, Value self, std::span<const Value> args) {
    Object* x = single(vm, self, "setNamespace");
    const auto ns = prefixAndUri(vm, arg(args, 0));
    // The node takes the namespace and also declares it unless an identical declaration is already
    // there.
    node(x).prefix = ns.first;
    node(x).uri = ns.second;
    auto& declared = node(x).namespaces;
    if (std::ranges::find(declared, ns) == declared.end()) declared.push_back(ns);
    return Value();
}

// isXMLName(s): whether s may name an element.
Value isXmlName(Machine& vm, Value, std::span<const Value> args) {
    const std::string s = args.empty() ? "" : vm.toString(args[0]);
    if (s.empty()) return Value::boolean(false);
    // The first character must be a letter, underscore or any byte of 0x80 and above; later ones
    // may also be digits, dots or hyphens. So "a-1" passes, while "1a" and "a:b" fail.
    const auto start = [](unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; };
    if (!start(static_cast<unsigned char>(s[0]))) return Value::boolean(false);
    return Value::boolean(std::ranges::all_of(s, [&](unsigned char c) { return start(c) || std::isdigit(c) || c == '.' || c == '-'; }));
}

// The four flags and their defaults, used to create the class slots, to build the settings objects
// and to restore defaults.
constexpr std::pair<const char*, bool> kFlagDefaults[] = {
    {"ignoreComments", true}, {"ignoreProcessingInstructions", true}, {"ignoreWhitespace", true}, {"prettyPrinting", true}};
constexpr int kDefaultIndent = 2;

Value xmlClassObject(Machine& vm) { return Value::object(vm.builtin("XML")->object); }

// With Defaults set it returns the fixed defaults; without it, it returns the current values read
// from the XML class object.
template <bool Defaults>
Value settings(Machine& vm, Value, std::span<const Value>) {
    const Value o = vm.construct(vm.definition("Object"), {});
    for (const auto& [name, value] : kFlagDefaults) vm.setPublic(o, name, Defaults ? Value::boolean(value) : vm.getPublic(xmlClassObject(vm), name));
    vm.setPublic(o, "prettyIndent", Defaults ? Value::integer(kDefaultIndent) : vm.getPublic(xmlClassObject(vm), "prettyIndent"));
    return o;
}

// setSettings(o): the settings o names; without o, the defaults.
Value setSettings(Machine& vm, Value, std::span<const Value> args) {
    const Value o = arg(args, 0);
    for (const auto& [name, value] : kFlagDefaults) {
        const Value v = o.isObject() ? vm.getPublic(o, name) : Value();
        // Without an object every setting returns to its default. With one, a flag is copied only
        // when it is a Boolean, and the indent only when it is a number, so other values leave the
        // current setting.
        if (!o.isObject() || v.type == Type::Boolean) vm.setPublic(xmlClassObject(vm), name, o.isObject() ? v : Value::boolean(value));
    }
    const Value indent = o.isObject() ? vm.getPublic(o, "prettyIndent") : Value();
    if (!o.isObject() || indent.isNumeric()) vm.setPublic(xmlClassObject(vm), "prettyIndent", o.isObject() ? indent : Value::integer(kDefaultIndent));
    return Value();
}

// Players call a notification function on changes made in authoring tools only.
Value notification(Machine&, Value, std::span<const Value>) { return Value::null(); }

// ---------------------------------------------------------------- QName and Namespace

Value qnameInit(Machine& vm, Value self, std::span<const Value> args) {
    // With two arguments, a null namespace gives a null uri, meaning any namespace, while
    // undefined keeps "". A Namespace gives its uri, and any other value is converted to a string.
    if (!self.isObject()) return Value();
    Value uri = vm.str("");
    Value local;
    if (args.size() >= 2) {
        const Value ns = args[0];
        if (ns.type == Type::Null) uri = Value::null();
        else if (ns.isObject() && ns.o->cls == vm.builtin("Namespace")) uri = vm.getPublic(ns, "uri");
        else if (!ns.isUndefined()) uri = vm.str(vm.toString(ns));
        local = args[1];
    } else if (!args.empty()) {
        local = args[0];
    }
    if (local.isObject() && local.o->cls == vm.builtin("QName")) {
        // A QName as the only argument is copied whole. As the second argument it lends only its
        // localName, keeping the given namespace.
        if (args.size() < 2) uri = vm.getPublic(local, "uri");
        local = vm.getPublic(local, "localName");
    }
    vm.setPublic(self, "uri", uri);
    vm.setPublic(self, "localName", vm.str(local.isUndefined() ? "" : vm.toString(local)));
    return Value();
}

Value qnameToString(Machine& vm, Value self, std::span<const Value>) {
    const Value uri = vm.getPublic(self, "uri");
    const std::string local = vm.toString(vm.getPublic(self, "localName"));
    // A null uri prints as "*::local", an empty one as the bare local name, and any other as
    // "uri::local".
    if (uri.type == Type::Null) return vm.str("*::" + local);
    const std::string u = vm.toString(uri);
    return vm.str(u.empty() ? local : u + "::" + local);
}

// Namespace(), Namespace(uri) or Namespace(prefix, uri); the id is what property look-ups use.
Value namespaceInit(Machine& vm, Value self, std::span<const Value> args) {
    if (!self.isObject()) return Value();
    std::string prefix;
    std::string uri;
    const auto uriOf = [&](Value v) {
        if (v.isObject() && (v.o->cls == vm.builtin("Namespace") || v.o->cls == vm.builtin("QName"))) return vm.toString(vm.getPublic(v, "uri"));
        return v.isNullish() ? std::string() : vm.toString(v);
    };
    if (args.size() >= 2) {
        prefix = args[0].isNullish() ? "" : vm.toString(args[0]);
        uri = uriOf(args[1]);
    } else if (!args.empty()) {
        uri = uriOf(args[0]);
        // A single Namespace argument keeps its prefix. A single QName or string gives the empty
        // prefix.
        if (args[0].isObject() && args[0].o->cls == vm.builtin("Namespace")) prefix = vm.toString(vm.getPublic(args[0], "prefix"));
    }
    // The machine's id for this URI is kept as the object's primitive value.
    self.o->primitive = Value::integer(vm.namespaceId(0, uri));
    vm.setPublic(self, "uri", vm.str(uri));
    vm.setPublic(self, "prefix", vm.str(prefix));
    return Value();
}

Value namespaceToString(Machine& vm, Value self, std::span<const Value>) { return vm.str(vm.toString(vm.getPublic(self, "uri"))); }

// QName(...) and Namespace(...) called as functions make new ones, as `new` does.
template <const char* Name>
Value constructCalled(Machine& vm, Value, std::span<const Value> args) {
    // The name is a template argument, so kQName and kNamespace are char arrays at namespace
    // scope, which gives them the linkage that use requires.
    return vm.construct(vm.definition(Name), args);
}
constexpr char kQName[] = "QName";
constexpr char kNamespace[] = "Namespace";

}  // namespace

// An object is XML exactly when it carries a node.
bool isXml(const Object* o) { return o != nullptr && o->xml != nullptr; }
bool isXmlList(const Object* o) { return o != nullptr && o->kind == ObjectKind::XmlList; }

Value xmlGet(Machine& vm, Value object, const Machine::Name& name) {
    // A numeric name picks an item, and one past the end gives undefined.
    if (const auto index = name.index()) {
        const auto items = itemsOf(object);
        return *index < items.size() ? Value::object(items[*index]) : Value();
    }
    const auto found = select(vm, object, name);
    // Children come first, so an XML with a child element named length answers x.length with that
    // child rather than the method.
    if (found.empty() && !name.attribute && name.name != nullptr) {
        // Methods and settings of the classes when no child has the name.
        const Class* cls = object.o->cls;
        if (const auto it = cls->instanceTraits.bindings.find(PropertyKey{vm.publicNs(), name.name}); it != cls->instanceTraits.bindings.end()) {
            if (it->second.kind == Binding::Kind::Method && it->second.method.native != nullptr) {
                // A new function is made on each lookup, bound to the receiver.
                Object* f = vm.newFunction(it->second.method.native);
                f->boundThis = object;
                return Value::object(f);
            }
        }
        // Object's methods (hasOwnProperty ...) on the prototypes.
        if (object.o->proto != nullptr) {
            const Value inherited = vm.getPublic(Value::object(object.o->proto), *name.name);
            if (inherited.isObject() && inherited.o->kind == ObjectKind::Function) return inherited;
        }
    }
    return listOf(vm, found);
}

void xmlSet(Machine& vm, Value object, const Machine::Name& name, Value v) {
    // Indexed assignment works only on lists. It replaces the item with the value's first node, or
    // with an empty text node for an empty list, and past the end it appends every node.
    if (const auto index = name.index()) {
        if (!isXmlList(object.o)) typeError(vm, 1089, "Assignment to lists with more than one item is not supported.");
        const auto nodes = nodesFor(vm, v);
        vm.charge(nodes.size() * sizeof(Value));
        auto& elements = object.o->elements;
        if (*index < elements.size()) {
            elements[*index] = Value::object(nodes.empty() ? newNode(vm, Kind::Text) : nodes[0]);
        } else {
            for (Object* n : nodes) elements.push_back(Value::object(n));
        }
        return;
    }
    const auto items = itemsOf(object);
    if (items.size() != 1) {
        // An empty list ignores the assignment, while two or more items raise 1089.
        if (items.empty()) return;
        typeError(vm, 1089, "Assignment to lists with more than one item is not supported.");
    }
    Object* x = items[0];
    XmlNode& n = node(x);
    const Match m = matchOf(vm, name);
    if (m.attribute) {
        std::string text;
        if (v.isObject() && isXmlList(v.o)) {
            // A list value becomes its items' strings joined by spaces, so texts a and b give "a
            // b".
            for (const Object* o : itemsOf(v)) text += (text.empty() ? "" : " ") + stringOf(vm, *o->xml);
        } else {
            text = vm.toString(v);
        }
        vm.charge(text.size());
        for (Object* a : n.attributes) {
            if (matches(m, *a->xml)) {
                a->xml->value = std::move(text);
                return;
            }
        }
        // No matching attribute means a new one with the match's local name and no namespace.
        Object* a = newNode(vm, Kind::Attribute);
        node(a).name = m.local;
        node(a).value = std::move(text);
        node(a).parent = x;
        n.attributes.push_back(a);
        return;
    }
    // Assigning a child name on a text, comment or instruction node does nothing.
    if (n.kind != Kind::Element) return;
    const auto it = std::ranges::find_if(n.children, [&](const Object* c) { return matches(m, *c->xml); });
    // XML and list values are deep copied. The copies replace every matching child at the first
    // match's position, or they are appended when nothing matches.
    if (v.isObject() && isXmlOrList(v.o)) {
        auto nodes = itemsOf(v);
        std::vector<Object*> copies;
        for (Object* o : nodes) copies.push_back(deepCopy(vm, o, x));
        if (it == n.children.end()) {
            adopt(x, n.children, n.children.size(), copies);
        } else {
            const auto at = static_cast<std::size_t>(it - n.children.begin());
            std::erase_if(n.children, [&](const Object* c) { return matches(m, *c->xml); });
            adopt(x, n.children, at, copies);
        }
        return;
    }
    // Any other value becomes the only child, as text, of the first matching child, so x.a = 5
    // with no <a> appends <a>5</a>.
    Object* target = nullptr;
    if (it != n.children.end()) {
        target = *it;
    } else {
        target = newNode(vm, Kind::Element);
        // A wildcard name creates an element with an empty name.
        node(target).name = m.anyName ? "" : m.local;
        adopt(x, n.children, n.children.size(), {target});
    }
    Object* text = newNode(vm, Kind::Text);
    node(text).value = vm.toString(v);
    node(target).children.clear();
    adopt(target, node(target).children, 0, {text});
}

bool xmlHas(Machine& vm, Value object, const Machine::Name& name) {
    // An index counts as present when it is below the item count.
    if (const auto index = name.index()) return *index < itemsOf(object).size();
    return !select(vm, object, name).empty();
}

bool xmlDelete(Machine& vm, Value object, const Machine::Name& name) {
    // Matches are removed from every item. The result is true even when nothing matched.
    const Match m = matchOf(vm, name);
    for (Object* item : itemsOf(object)) {
        auto& from = m.attribute ? node(item).attributes : node(item).children;
        std::erase_if(from, [&](const Object* c) { return matches(m, *c->xml); });
    }
    return true;
}

Value xmlDescendants(Machine& vm, Value object, const Machine::Name& name) {
    // Only XML and lists support the descendants operator; any other value raises 1016.
    if (!object.isObject() || !isXmlOrList(object.o)) {
        typeError(vm, 1016, "Descendants operator (..) not supported on type " + vm.describe(object) + ".");
    }
    const Match m = matchOf(vm, name);
    std::vector<Object*> out;
    for (Object* item : itemsOf(object)) descend(m, item, out, 0);
    return listOf(vm, out);
}

Value xmlEscape(Machine& vm, Value v, bool attribute) {
    // In text position an XML value or list becomes its markup unescaped. Anything else is
    // converted to a string and escaped for its position.
    if (!attribute && v.isObject() && isXmlOrList(v.o)) return vm.str(listString(vm, itemsOf(v), true));
    const std::string s = vm.toString(v);
    return vm.str(attribute ? escapeAttribute(s) : escapeText(s));
}

void installXml(Machine& vm) {
    // Both classes get the same method table below. XMLList instances are marked with their own
    // object kind, which isXmlList tests.
    Class* xml = vm.defineClass("XML", vm.objectClass(), nullptr);
    xml->construct = construct;
    xml->call = convert;
    Class* list = vm.defineClass("XMLList", vm.objectClass(), nullptr);
    list->construct = constructList;
    list->call = convertList;
    list->instanceKind = ObjectKind::XmlList;
    const std::pair<const char*, NativeFn> shared[] = {
        {"attribute", mAttribute}, {"attributes", mAttributes}, {"child", mChild}, {"children", mChildren},
        {"elements", mElements}, {"descendants", mDescendants}, {"text", mOfKind<Kind::Text>},
        {"comments", mOfKind<Kind::Comment>}, {"processingInstructions", mOfKind<Kind::Instruction>},
        {"toString", mToString}, {"toXMLString", mToXMLString}, {"valueOf", mValueOf}, {"length", mLength},
        {"hasSimpleContent", mHasSimpleContent}, {"hasComplexContent", mHasComplexContent}, {"copy", mCopy},
        {"parent", mParent}, {"contains", mContains}, {"normalize", mNormalize},
        // One-item methods, which a list of one item answers too.
        {"name", mName}, {"localName", mLocalName}, {"nodeKind", mNodeKind}, {"appendChild", mAppendChild},
        {"prependChild", mPrependChild}, {"setChildren", mSetChildren}, {"childIndex", mChildIndex},
        {"setName", mSetName}, {"setLocalName", mSetName}, {"namespace", mNamespace},
        {"namespaceDeclarations", mNamespaceDeclarations}, {"inScopeNamespaces", mInScopeNamespaces},
        {"insertChildBefore", mInsertChild<false>}, {"insertChildAfter", mInsertChild<true>}, {"replace", mReplace},
        {"addNamespace", mAddNamespace}, {"removeNamespace", mRemoveNamespace}, {"setNamespace", mSetNamespace},
    };
    for (Class* c : {xml, list}) {
        for (const auto& [name, fn] : shared) vm.defineMethod(c->instanceTraits, name, fn);
    }
    // The settings are class slots that setting and printer read back through the class object.
    for (const auto& [name, value] : kFlagDefaults) vm.defineSlot(xml->classTraits, name, Value::boolean(value));
    vm.defineSlot(xml->classTraits, "prettyIndent", Value::integer(kDefaultIndent));
    // The class object takes the slot defaults here, so the settings hold their defaults before
    // any script runs.
    xml->object->slots = xml->classTraits.slotDefaults;
    vm.defineGlobal("", "isXMLName", Value::object(vm.newFunction(isXmlName)));
    vm.defineMethod(xml->classTraits, "settings", settings<false>);
    vm.defineMethod(xml->classTraits, "defaultSettings", settings<true>);
    vm.defineMethod(xml->classTraits, "setSettings", setSettings);
    vm.defineMethod(xml->instanceTraits, "notification", notification);
    vm.defineMethod(xml->instanceTraits, "setNotification", notification);

    Class* qname = vm.defineClass("QName", vm.objectClass(), qnameInit);
    vm.defineMethod(qname->instanceTraits, "toString", qnameToString);
    qname->call = constructCalled<kQName>;
    // Namespace is an existing builtin; here it gets its constructor, its call form and its string
    // conversions.
    Class* ns = vm.builtin("Namespace");
    ns->init.native = namespaceInit;
    ns->call = constructCalled<kNamespace>;
    vm.defineMethod(ns->instanceTraits, "toString", namespaceToString);
    vm.defineMethod(ns->instanceTraits, "valueOf", namespaceToString);
}

}  // namespace lumigrab::player::avm2
