// Reading the framework's XML files (layouts, PlatformConfig.xml) through
// Mainstay's file system with libxml2: no network, no external entities.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>

#include "model.h"

namespace gantry {

typedef std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> XmlDocPtr;

// The bytes of a file of the virtual file system.
HRESULT ReadVirtualFile(const std::u16string& path, std::string* bytes);
// Parses bytes; null (with *line and *reason) when they are not well-formed.
XmlDocPtr ParseXml(const std::string& bytes, const std::string& name, long* line, std::string* reason);
// An attribute's value, empty when missing.
std::string XmlProp(xmlNode* node, const char* name);
std::string XmlTag(xmlNode* node);
// The <Style name=... | kind=...> children of parent into sheet.
void ReadStyles(xmlNode* parent, StyleSheet* sheet);

}  // namespace gantry
