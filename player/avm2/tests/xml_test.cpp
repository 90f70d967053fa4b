/*
 * Exercises the machine's XML support: parsing and printing XML and XMLList values, finding
 * children, attributes and descendants through xmlGet, xmlDescendants and xmlHas, and editing
 * trees with xmlSet, xmlDelete and the XML methods. It also covers namespaces and QNames, parse
 * errors, and the opcodes compilers emit for XML expressions. Fixture owns one Machine and turns a
 * local name, an attribute flag and a namespace into the Machine::Name those free functions take.
 * Fixture::error runs work inside the machine and reports a caught script exception as its class
 * and errorID.
 */
#include "player/avm2/xml_class.h"
#include "player/avm2/opcodes.h"

#include "abc_writer.h"
#include "swf/abc/abc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace lumigrab::player::avm2 {
namespace {

struct Fixture {
    Machine vm;

    Value xml(const std::string& markup) { return vm.construct(vm.definition("XML"), std::vector<Value>{vm.str(markup)}); }
    // A negative ns selects the public namespace; attribute marks an @ lookup.
    Machine::Name name(std::string_view local, bool attribute = false, int ns = -1) {
        Machine::Name n;
        n.name = vm.intern(local);
        n.one = ns < 0 ? vm.publicNs() : ns;
        n.nss = std::span(&n.one, 1);
        n.attribute = attribute;
        return n;
    }
    Value get(Value x, std::string_view local, bool attribute = false) { return xmlGet(vm, x, name(local, attribute)); }
    Value call(Value self, std::string_view method, std::vector<Value> args = {}) {
        return vm.call(vm.getPublic(self, method), self, args);
    }
    std::string text(Value v) { return vm.toString(v); }
    int length(Value v) { return vm.toInt32(call(v, "length")); }
    // The error a piece of work throws, as "Class #id".
    std::string error(const std::function<void()>& work) {
        std::string out;
        const std::string ended = vm.run([&] {
            try {
                work();
            } catch (const ScriptException& e) {
                // Formats the thrown value as its class plus errorID, such as "TypeError #1090".
                out = vm.describe(e.value) + " #" + std::to_string(vm.toInt32(vm.getPublic(e.value, "errorID")));
            }
        });
        // When no script exception was caught, returns run's own result instead, which is empty
        // when the work succeeded.
        return out.empty() ? ended : out;
    }
};

// The declaration, the whitespace-only text between elements and the comment are all dropped when
// parsed, as the printed form below shows.
constexpr const char* kDocument =
    "<?xml version=\"1.0\"?>\n<root a=\"1\">\n  <item id=\"x\">one</item>\n  <item id=\"y\"><b>two</b></item>\n"
    "  <!-- ignored -->\n  <other/>\n</root>";

TEST(Xml, ReadsAndPrintsMarkup) {
    Fixture f;
    const Value root = f.xml(kDocument);
    // Elements with element children indent each level by two spaces, so item y and its b child
    // span three lines.
    EXPECT_EQ(f.text(f.call(root, "toXMLString")),
              "<root a=\"1\">\n  <item id=\"x\">one</item>\n  <item id=\"y\">\n    <b>two</b>\n  </item>\n  <other/>\n</root>");
    EXPECT_EQ(f.text(f.call(root, "localName")), "root");
    EXPECT_EQ(f.text(f.call(root, "nodeKind")), "element");
    EXPECT_EQ(f.text(f.vm.typeOf(root)), "xml");

    // Whitespace-only text is left out and text is trimmed; simple content prints as its text.
    const Value item = f.xml("<item>  one &amp; <![CDATA[<two>]]>  </item>");
    // CDATA joins the surrounding text, entities are decoded, and the outer spaces are trimmed.
    EXPECT_EQ(f.text(item), "one & <two>");
    EXPECT_EQ(f.text(f.call(item, "toXMLString")), "<item>one &amp; &lt;two&gt;</item>");
    // Markup with no tag parses as a text node.
    EXPECT_EQ(f.text(f.xml("plain text")), "plain text");
    EXPECT_EQ(f.text(f.call(f.xml("plain"), "nodeKind")), "text");

    const Value list = f.vm.construct(f.vm.definition("XMLList"), std::vector<Value>{f.vm.str("<a>1</a><b>2</b>")});
    EXPECT_EQ(f.length(list), 2);
    // A list converts to its items' text joined with nothing, while toXMLString puts each item on
    // its own line.
    EXPECT_EQ(f.text(list), "12");
    EXPECT_EQ(f.text(f.call(list, "toXMLString")), "<a>1</a>\n<b>2</b>");
}

TEST(Xml, ChildrenAttributesAndDescendants) {
    Fixture f;
    const Value root = f.xml(kDocument);
    const Value items = f.get(root, "item");
    EXPECT_EQ(f.length(items), 2);
    // A runtime name holding the integer 0 indexes the list and picks the first item.
    EXPECT_EQ(f.text(xmlGet(f.vm, items, [&] {
                  Machine::Name n;
                  n.runtime = Value::integer(0);
                  n.hasRuntime = true;
                  return n;
              }())),
              "one");
    // Attribute lookup on a list collects from every item in order: x, then y.
    EXPECT_EQ(f.text(f.get(items, "id", true)), "xy");
    EXPECT_EQ(f.text(f.get(root, "a", true)), "1");
    // A plain name beginning with @ also reaches the attribute.
    EXPECT_EQ(f.text(f.get(root, "@a")), "1");
    EXPECT_EQ(f.length(f.get(root, "missing")), 0);
    // * matches the three element children; the comment is not among them.
    EXPECT_EQ(f.length(f.get(root, "*")), 3);
    EXPECT_EQ(f.text(xmlDescendants(f.vm, root, f.name("b"))), "two");
    EXPECT_EQ(f.length(xmlDescendants(f.vm, root, f.name("*"))), 4);  // the elements: item, item, b, other
    EXPECT_EQ(f.text(xmlDescendants(f.vm, root, f.name("id", true))), "xy");
    EXPECT_EQ(f.length(f.call(root, "children")), 3);
    EXPECT_EQ(f.text(f.call(f.call(root, "child", {f.vm.str("item")}), "attribute", {f.vm.str("id")})), "xy");
    EXPECT_TRUE(toBoolean(f.call(f.get(root, "item"), "hasComplexContent")));
    // A method of the class answers when no child has its name.
    EXPECT_EQ(f.text(f.call(f.get(root, "other"), "nodeKind")), "element");
    EXPECT_TRUE(xmlHas(f.vm, root, f.name("other")));
    EXPECT_FALSE(xmlHas(f.vm, root, f.name("zzz")));
    EXPECT_EQ(f.text(f.call(f.get(root, "other"), "parent")), f.text(root));
}

TEST(Xml, AssignmentAndDeletion) {
    Fixture f;
    const Value root = f.xml("<r a=\"1\"><x>old</x></r>");
    // Setting an attribute replaces its value or adds it. Assigning to a child element replaces
    // its content, or appends a new element when none exists, as for y.
    xmlSet(f.vm, root, f.name("a", true), Value::integer(2));
    xmlSet(f.vm, root, f.name("b", true), f.vm.str("<\"&"));
    xmlSet(f.vm, root, f.name("x"), f.vm.str("new"));
    xmlSet(f.vm, root, f.name("y"), Value::integer(5));
    f.call(root, "appendChild", {f.xml("<z/>")});
    // Attribute values escape <, the quote and & when printed.
    EXPECT_EQ(f.text(f.call(root, "toXMLString")),
              "<r a=\"2\" b=\"&lt;&quot;&amp;\">\n  <x>new</x>\n  <y>5</y>\n  <z/>\n</r>");
    xmlDelete(f.vm, root, f.name("a", true));
    xmlDelete(f.vm, root, f.name("x"));
    EXPECT_EQ(f.text(f.call(root, "toXMLString")), "<r b=\"&lt;&quot;&amp;\">\n  <y>5</y>\n  <z/>\n</r>");
    f.call(root, "insertChildBefore", {f.get(root, "z"), f.xml("<before/>")});
    // A null reference makes insertChildAfter insert at the front.
    f.call(root, "insertChildAfter", {Value::null(), f.xml("<first/>")});
    f.call(root, "replace", {f.vm.str("y"), f.xml("<why/>")});
    EXPECT_EQ(f.text(f.call(root, "toXMLString")), "<r b=\"&lt;&quot;&amp;\">\n  <first/>\n  <why/>\n  <before/>\n  <z/>\n</r>");
    xmlDelete(f.vm, root, f.name("first"));
    xmlDelete(f.vm, root, f.name("before"));
    // After the deletions the children are why and z. Replacing index 0 leaves y and z, the two
    // children counted below.
    f.call(root, "replace", {Value::integer(0), f.xml("<y>5</y>")});
    // A copy is deep; the original keeps its children.
    const Value copy = f.call(root, "copy");
    xmlDelete(f.vm, copy, f.name("*"));
    EXPECT_EQ(f.length(f.call(root, "children")), 2);
}

TEST(Xml, NamespacesAndQualifiedNames) {
    Fixture f;
    const Value root = f.xml("<r xmlns:n=\"urn:n\"><n:x>1</n:x><x>2</x></r>");
    // An unqualified public name matches only the x without a namespace, giving "2".
    EXPECT_EQ(f.text(f.get(root, "x")), "2");
    // The machine's namespace for the URI urn:n matches the prefixed n:x.
    EXPECT_EQ(f.text(xmlGet(f.vm, root, f.name("x", false, f.vm.namespaceId(0, "urn:n")))), "1");
    const Value qualified = xmlGet(f.vm, root, f.name("x", false, f.vm.namespaceId(0, "urn:n")));
    EXPECT_EQ(f.text(f.call(qualified, "name")), "urn:n::x");
    EXPECT_EQ(f.text(f.call(root, "toXMLString")), "<r xmlns:n=\"urn:n\">\n  <n:x>1</n:x>\n  <x>2</x>\n</r>");
    // namespace looks up a namespace in scope by its prefix.
    EXPECT_EQ(f.text(f.vm.getPublic(f.call(root, "namespace", {f.vm.str("n")}), "uri")), "urn:n");

    const Value ns = f.vm.construct(f.vm.definition("Namespace"), std::vector<Value>{f.vm.str("p"), f.vm.str("urn:q")});
    // A Namespace prints as its URI, and its prefix stays readable separately.
    EXPECT_EQ(f.text(ns), "urn:q");
    EXPECT_EQ(f.text(f.vm.getPublic(ns, "prefix")), "p");
    const Value q = f.vm.construct(f.vm.definition("QName"), std::vector<Value>{ns, f.vm.str("local")});
    EXPECT_EQ(f.text(q), "urn:q::local");
    // With no namespace, a QName prints as its local name alone.
    EXPECT_EQ(f.text(f.vm.construct(f.vm.definition("QName"), std::vector<Value>{f.vm.str("bare")})), "bare");

    // x[qname] looks up by the QName's namespace
    Machine::Name byQName;
    byQName.runtime = f.vm.construct(f.vm.definition("QName"), std::vector<Value>{f.vm.str("urn:n"), f.vm.str("x")});
    byQName.hasRuntime = true;
    EXPECT_EQ(f.text(xmlGet(f.vm, root, byQName)), "1");
}

TEST(Xml, BadMarkupIsATypeError) {
    Fixture f;
    std::string deep;
    // 400 nested opening tags, none of them closed.
    for (int i = 0; i < 400; ++i) deep += "<a>";
    const struct {
        std::string markup;
        const char* error;
    } cases[] = {
        {"<a><b></a>", "TypeError #1090"},
        {"<a/><b/>", "TypeError #1088"},
        {"<a x='1' x='2'/>", "TypeError #1090"},
        {deep, "TypeError #1090"},
        {"<a>&undefined;</a>", "TypeError #1090"},
    };
    // Each case is parsed in a run of its own and compared as class plus errorID.
    for (const auto& c : cases) EXPECT_EQ(f.error([&] { f.xml(c.markup); }), c.error) << c.markup;
    // Asking a string for descendants throws instead of returning an empty list.
    EXPECT_EQ(f.error([&] { xmlDescendants(f.vm, f.vm.str("s"), f.name("a")); }), "TypeError #1016");
}

// What compilers emit for x.@id, x..b, an XML literal with an escaped attribute, and a filter
// on a value that is not XML.
TEST(Xml, OpcodesCompilersEmit) {
    Machine vm;
    testing::AbcWriter w;
    const auto trace = w.publicName("trace");
    const auto xmlClass = w.publicName("XML");
    testing::ByteVector attrName{0x0d};  // QNameA
    testing::putU30(attrName, w.packageNs());
    testing::putU30(attrName, w.string("id"));
    // The attribute name is built from raw bytes: the kind byte, then the namespace and string
    // indexes as u30 values.
    const auto id = w.rawMultiname(attrName);
    const auto b = w.publicName("b");
    testing::AbcCode code;
    code.op(op::GetLocal0).op(op::PushScope);
    // Joins "<r id=\"", the escaped value and the rest of the markup, then constructs XML from the
    // result.
    code.op(op::GetLex, xmlClass).op(op::PushString, w.string("<r id=\""));
    // EscXAttr escapes the quote and <, so the value survives parsing; the first trace shows it
    // reads back unchanged.
    code.op(op::PushString, w.string("a\"<")).op(op::EscXAttr).op(op::Add);
    code.op(op::PushString, w.string("\"><c><b>deep</b></c></r>")).op(op::Add).op(op::Construct, 1).op(op::SetLocal1);
    code.op(op::FindPropStrict, trace).op(op::GetLocal1).op(op::GetProperty, id).op(op::CallPropVoid, trace, 1);
    // GetDescendants finds b even though it is nested inside c.
    code.op(op::FindPropStrict, trace).op(op::GetLocal1).op(op::GetDescendants, b).op(op::CallPropVoid, trace, 1);
    code.op(op::FindPropStrict, trace).op(op::PushString, w.string("<&>")).op(op::EscXElem).op(op::CallPropVoid, trace, 1);
    // CheckFilter on an int throws and ends the script before Pop and ReturnVoid run, and load
    // reports that error.
    code.op(op::PushByte).u8(1).op(op::CheckFilter).op(op::Pop).op(op::ReturnVoid);
    const auto init = w.method({});
    w.body(init, 8, 4, 0, 2, code.bytes());
    w.script(init, {});
    EXPECT_EQ(vm.load(std::make_shared<const swf::abc::AbcFile>(swf::abc::readAbc(w.bytes(), "test"))),
              "uncaught TypeError: Error #1123: Filter operator not supported on type int.");
    EXPECT_EQ(vm.traces(), (std::vector<std::string>{"a\"<", "deep", "&lt;&amp;&gt;"}));
}

}  // namespace
}  // namespace lumigrab::player::avm2
