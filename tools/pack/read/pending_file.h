// A member's file while extract writes it: a temporary name in the member's own folder,
// renamed to the member's name only when the file is whole, and removed on every failure and
// on SIGINT, SIGTERM and SIGHUP, so that no cut file is ever left under a member's name.
#pragma once

#include <cstdio>
#include <string>

struct PendingFile {
    // The folder it is in (not owned), its temporary name there, and the open file.
    int folder = -1;
    std::string name;
    FILE* stream = nullptr;

    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    // Removes the file unless it was placed.
    ~PendingFile();
};

// Has SIGINT, SIGTERM and SIGHUP remove the pending file before the run ends as the signal
// ends it; a signal that was ignored when the run began stays ignored.
void GuardPendingFiles();
// Creates the pending file in the folder; shown names the folder in messages.
void CreatePendingFile(int folder, const std::string& shown, PendingFile* pending);
// Closes the whole file and renames it to name in its folder, replacing a file of that name.
void PlacePendingFile(PendingFile* pending, const std::string& name, const std::string& shown);
