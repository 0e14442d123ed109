// Marks the classes and functions that libtablestore.so exports; everything
// else stays inside the library.
#pragma once

#define TABLESTORE_API __attribute__((visibility("default")))
