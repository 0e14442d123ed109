// Registration of every script class of cirrolanode, in the fixed order: the
// drive contexts and the drive class, then the message classes in schema
// order, then the network-service classes.
#ifndef CIRROLANODE_BINDING_CLASS_REGISTRY_H_
#define CIRROLANODE_BINDING_CLASS_REGISTRY_H_

#include <nan.h>

namespace cirrola {

void RegisterAllClasses(v8::Local<v8::Object> exports);

}  // namespace cirrola

#endif  // CIRROLANODE_BINDING_CLASS_REGISTRY_H_
