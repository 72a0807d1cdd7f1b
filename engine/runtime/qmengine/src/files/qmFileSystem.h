// qmFileSystem: package queries by path, the per-frame notification tick of
// the file manager, and the debug print of the file classes.
#pragma once

#include "base/qmTypes.h"

class qmFileSystem {
public:
    // Number of files of a loaded package; a package that is not loaded is
    // reported and gives 0.
    static u32 GetFileCount(const char* path);
    // Fills list with the names of a loaded package's files, in directory
    // order (pointers into the package, valid while it stays loaded), and
    // answers the count. A package that is not loaded is reported and the
    // list is left untouched; a list too small for every file is reported.
    static u32 GetFileList(const char* path, const char** list, u32 listSize);

    // Once a frame on the game thread: takes at most one notification of the
    // file manager's queue without waiting. A seeked-read answer (type 53)
    // sets the managed file of every handle with the message's name to the
    // message's value; any other type is reported and left alone.
    static void TickNotifications();

    // printf-style text to the debug output.
    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
