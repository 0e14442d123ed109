// File-system helpers of the database library: POSIX paths, '/' separators.
// Any thread; no state.
#pragma once

#include "mainstay/OVString.h"
#include "tablestore/tablestore_export.h"

namespace Kore {
namespace TablestorePaths {

// The folder part of a path: the text before the last '/', with the
// separators that directly precede it removed too; empty when there is none.
TABLESTORE_API COVStringW FolderOf(const COVStringW& path);
TABLESTORE_API bool FolderExists(const COVStringW& path);
TABLESTORE_API bool FileExists(const COVStringW& path);
// Creates the folder and every missing folder above it; true when it exists
// afterwards.
TABLESTORE_API bool CreateFolderTree(const COVStringW& path);
// Deletes a database file with its write-ahead log and shared-memory index.
TABLESTORE_API bool DeleteDatabaseFiles(const COVStringW& path);

// The client's application-data folder, ending with '/': Corekit's
// Kore::GetAppdataDir ($XDG_CONFIG_HOME, else ~/.config, followed by
// "Orvane/CirrolaDisk/"), so the whole client agrees on one folder.
// Created with all missing levels when it does not exist.
TABLESTORE_API COVStringW GetAppdataDir();

}  // namespace TablestorePaths
}  // namespace Kore
