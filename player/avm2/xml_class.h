// XML and XMLList with E4X access (children, attributes, descendants, filters, namespaces),
// QName and Namespace. Markup is read with expat, within a bound on nesting depth; every node
// is an object of the machine's arena.
#pragma once

#include "loaded_abc.h"
#include "machine.h"

#include <string>
#include <utility>
#include <vector>

namespace lumigrab::player::avm2 {

struct XmlNode {
    enum class Kind : std::uint8_t { Element, Text, Comment, Instruction, Attribute };
    Kind kind = Kind::Element;
    std::string uri;
    std::string prefix;
    std::string name;   // element, attribute or instruction name
    std::string value;  // text, comment, attribute value, instruction body
    std::vector<Object*> attributes;
    std::vector<Object*> children;
    std::vector<std::pair<std::string, std::string>> namespaces;  // prefix, uri declared here
    Object* parent = nullptr;
};

bool isXml(const Object* o);
bool isXmlList(const Object* o);
inline bool isXmlOrList(const Object* o) { return isXml(o) || isXmlList(o); }

// E4X property access on an XML or XMLList object.
Value xmlGet(Machine& vm, Value object, const Machine::Name& name);
void xmlSet(Machine& vm, Value object, const Machine::Name& name, Value v);
bool xmlHas(Machine& vm, Value object, const Machine::Name& name);
bool xmlDelete(Machine& vm, Value object, const Machine::Name& name);
// x..name
Value xmlDescendants(Machine& vm, Value object, const Machine::Name& name);
// What esc_xelem and esc_xattr put into markup built from strings.
Value xmlEscape(Machine& vm, Value v, bool attribute);

void installXml(Machine& vm);

}  // namespace lumigrab::player::avm2
