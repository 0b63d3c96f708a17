#pragma once

#include <string>
#include <string_view>
#include <vector>

// The copies of the card's backup database kept for the pilot: on drive E: in a
// folder named after the pilot, and in the exchange folder of the USB stick.

// The pilot name as a folder name, the same on every run. The name comes from
// a card table, so it may not reach outside the folder it is put in: path
// separators, drive colons, wildcards and control characters (also the bytes
// Windows-1252 leaves unassigned) become '_'; a name longer than a folder name
// may be is cut at its end; trailing dots and blanks go, and a name left empty
// (or "." / "..") becomes "Default".
std::string PilotFolderName(std::string_view pilotName);

// "<driveRoot><pilot>\" and the backup's own file name: the pilot's latest
// copy of `backupFile` on drive E:.
std::string PilotCopyOf(const std::string& backupFile, std::string_view pilotName,
                        const std::string& driveRoot = "e:\\");
// "<exchangeRoot>KestExchange\Pilots\<pilot>\" and the backup's own file
// name: the pilot's copy of `backupFile` on the stick.
std::string ExchangeCopyOf(const std::string& backupFile, std::string_view pilotName,
                           const std::string& exchangeRoot);

// Copies `backupFile` to "<driveRoot><pilot>\KestCardBackup.adb" (the backup's
// own file name) as a whole (CopyFileWhole); once the copy is complete, an
// older copy there is first renamed to "KestCardBackupCopy.adb" unless that
// name is taken (an existing older copy is never replaced). The copy gets the
// backup's file date. False, with the system's reason, when the pilot folder
// cannot be made or the copy failed (the earlier copy is then left as it
// was); a backup that cannot be read raises EFOpenError.
bool CopyBackupToPilotFolder(const std::string& backupFile, std::string_view pilotName,
                             std::string& reason, const std::string& driveRoot = "e:\\");

// Copies `backupFile` as a whole to "<exchangeRoot>KestExchange\Pilots\<pilot>\"
// under its own file name, with its file date. False, with the system's
// reason, when the copy failed; an earlier copy there is then left as it was.
bool CopyBackupToExchange(const std::string& backupFile, std::string_view pilotName,
                          const std::string& exchangeRoot, std::string& reason);

// Keeps the copy `copy` of `backupFile` on this machine, whole and with its
// file date, as "<driveRoot><pilot>\KestCardBackupKept<n>.adb" (the backup's
// own name with "Kept" and the first number from 1 that is free), where the
// copies of the backup are looked for (BackupCopiesNewestFirst): for a copy
// about to be replaced that may hold rows of this card the backup lacks.
// `kept` is the name it was kept under. False, with the system's reason,
// when the pilot folder cannot be made or the copy failed.
bool KeepCopyAside(const std::string& copy, const std::string& backupFile,
                   std::string_view pilotName, std::string& kept, std::string& reason,
                   const std::string& driveRoot = "e:\\");

// The copies of `backupFile` that this machine and the stick keep, newest
// first by file date (each copy has the date of the backup it was made
// from; among equal dates drive E:'s come first): on drive E:, each file
// named like the backup one folder down (every pilot's latest and older
// copy, and the archives of "e:\Archive"), and on the stick whose exchange
// folder is at `exchangeRoot` ("" for none) the pilot's copy. Only the
// pilot's on the stick: it travels between machines, and other pilots'
// folders there may hold copies of other cards. Even the pilot's may be
// another card's (one he flew last): the reader tells them apart by the
// card's history they carry (TCardHistory).
std::vector<std::string> BackupCopiesNewestFirst(const std::string& backupFile,
                                                 std::string_view pilotName,
                                                 const std::string& exchangeRoot,
                                                 const std::string& driveRoot = "e:\\");
