// Marks the classes and functions that libcorekit.so exports; everything else
// stays inside the library.
#pragma once

#define COREKIT_API __attribute__((visibility("default")))
