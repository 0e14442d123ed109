// Symbols of the upload engine's shared library that its hosts may use.
#ifndef SENDCORE_SENDCORE_EXPORT_H_
#define SENDCORE_SENDCORE_EXPORT_H_

#define SENDCORE_EXPORT __attribute__((visibility("default")))

#endif  // SENDCORE_SENDCORE_EXPORT_H_
