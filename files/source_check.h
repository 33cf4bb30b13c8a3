// The sources checked against the SHA-256 list that travels with them: a
// SHA256SUMS beside update.dat, as `fvpack medium` writes it and
// `sha256sum -c` reads it. A file the list names must have the digest it
// gives; a file it does not name, or a folder without the list, is taken as
// it is, as before there were lists.
//
// Every function here only reads, blocks until it is done and touches no
// state but its arguments, so that it may run on any thread.
#pragma once

#include <cstdint>

#include "files/sha256.h"

constexpr const char* SourceListName = "SHA256SUMS";

// What a list says of one file.
enum class ListLookup : int8_t {
    NoList,      // there is no list (it does not exist)
    Unreadable,  // the list is there but cannot be opened or read
    NotListed,   // the list names the file nowhere
    Listed,      // digest holds what the list gives for it
    Conflicting, // the list names the file twice, with different digests
};

// Looks `name` up in the list at listPath, by sha256sum's rules: lines
// "<64 hex digits>  name" or "<64 hex digits> *name" (a leading backslash
// escapes \\ and \n in the name) and "SHA256 (name) = <64 hex digits>";
// lines of any other form are passed over, as `sha256sum -c` passes over
// them. Names compare without regard to ASCII letter case, as the systems
// the medium is read on find files.
ListLookup lookUpDigest(const char* listPath, const char* name, unsigned char (&digest)[Sha256DigestSize]);

enum class SourceVerdict : int8_t {
    Unchecked,    // no list, or the list does not name the file
    Whole,        // the file has the listed digest
    Missing,      // the file cannot be opened
    CutShort,     // the file holds fewer bytes than it should (arrived of expected)
    Changed,      // the file's digest is not the listed one
    Unreadable,   // a read of the file failed
    ListDamaged,  // the list cannot be read, or (carried files) does not name the file
    ArchiveDamaged,  // the files the program carries are cut short or their archive is damaged
};

// The outcome of a check, about the file `name` (a bare name as the list
// gives it; SourceListName for ListDamaged; the program's own path for
// ArchiveDamaged).
struct SourceReport {
    SourceVerdict verdict = SourceVerdict::Unchecked;
    const char* name = nullptr;
    int64_t arrived = 0;    // CutShort: the bytes the file holds
    int64_t expected = -1;  // CutShort: the bytes it should hold
    bool atLeast = false;   // CutShort: expected is only what its header promises before the rest
};

constexpr bool isSourceFailure(SourceVerdict verdict) {
    return verdict != SourceVerdict::Unchecked && verdict != SourceVerdict::Whole;
}

// Called between two blocks of every hash, on the thread that hashes (none
// by default): the install's worker takes the wizard's pieces there while it
// checks the sources. Set once, before any thread hashes.
void setHashPause(void (*pause)());

// The SHA-256 of the whole file at path and its length. False when it
// cannot be opened (missing true) or a read fails (missing false).
// With `crc`, its CRC-32 too (the ZIP archive's).
bool hashFile(const char* path, unsigned char (&digest)[Sha256DigestSize], int64_t& length, bool& missing,
              uint32_t* crc = nullptr);

// Checks the file at filePath, named `name` in the list at listPath.
// expectedLength, where the caller knows it (from the package's header),
// tells a file cut short from a changed one; -1 where it does not.
// A carried list must also have the CRC-32 its archive gives (ListDamaged
// if not): its text may say the same in other bytes (upper-case digits), and
// no byte of it may differ. Every other carried byte is the SHA-256's.
SourceReport checkListedFile(const char* listPath, const char* filePath, const char* name, int64_t expectedLength);
