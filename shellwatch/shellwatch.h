/* libshellwatch: tells a host where a placeholder file that it let the user
 * drag out of its window has landed.
 *
 * Expected use: LogTrace, NotifyChangeTargetPath, then one NotifyChangeStart
 * per dragged placeholder and NotifyChangeEnd when the watch is no longer
 * needed. When a copy of a watched placeholder (same name, and the same file
 * or the same size and content) is created in a drop folder (the XDG desktop
 * and downloads folders with their subfolders, the home folder), the path
 * callback receives its file name and folder (UTF-8) and the copy is deleted.
 * A watch that sees no landing ends after 120000 ms: the path callback gets
 * the file name and an empty folder, and the placeholder is deleted.
 *
 * The exports may be called from any thread and return at once; the work and
 * every callback run, in call order, on the library's own watch thread.
 */
#ifndef SHELLWATCH_SHELLWATCH_H_
#define SHELLWATCH_SHELLWATCH_H_

#ifdef __cplusplus
extern "C" {
#endif

#define SHELLWATCH_EXPORT __attribute__((visibility("default")))

/* (file name, folder path): NUL-terminated UTF-8 texts, valid during the call. */
typedef void (*ShellwatchPathCallback)(const char* file_name, const char* folder_path);
/* One NUL-terminated UTF-8 line, valid during the call. */
typedef void (*ShellwatchLogCallback)(const char* line);

/* Starts watching the placeholder at |path| (UTF-8) with the path callback set
 * at this moment. Without a path callback nothing is watched. */
SHELLWATCH_EXPORT void NotifyChangeStart(const char* path);
/* Ends the watch of |path| and deletes the placeholder; a path that is not
 * watched is left alone. */
SHELLWATCH_EXPORT void NotifyChangeEnd(const char* path);
/* Sets the path callback for watches started afterwards. */
SHELLWATCH_EXPORT void NotifyChangeTargetPath(ShellwatchPathCallback callback);
/* Sets the log callback; null stands for one that does nothing. */
SHELLWATCH_EXPORT void LogTrace(ShellwatchLogCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* SHELLWATCH_SHELLWATCH_H_ */
