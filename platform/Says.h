#pragma once
// The words of the save and of its sweep, once for every system: each message exists here only.

#include <string>

#include "IoError.h"

namespace tkx::platform {

// The system's words for a failed call, and its code (errno, GetLastError()).
struct Reason {
    std::string text;
    int code = 0;
};

// The words of the save, the same on every system. file is as the user gave it; folder and
// other names are quoted as they are shown.
namespace says {

[[nodiscard]] std::string Quoted(const std::string& name);

[[nodiscard]] IoError CannotOpen(const std::string& file, const Reason& why);
[[nodiscard]] IoError NotARegularFile(const std::string& file);
[[nodiscard]] IoError Removed(const std::string& file);
// Another program's acts on the file, told apart (IoError::AnotherProgramActed) from the
// system's failures: the file as that program left it can be loaded again.
[[nodiscard]] IoError Replaced(const std::string& file);
[[nodiscard]] IoError ReplacedAndKept(const std::string& file);
[[nodiscard]] IoError ChangedAndKept(const std::string& file);
[[nodiscard]] IoError LinkChanged(const std::string& file);
[[nodiscard]] IoError CannotLook(const std::string& file, const Reason& why);

[[nodiscard]] IoError CannotCreate(const std::string& file, const std::string& folder,
                                   const Reason& why);
[[nodiscard]] IoError CannotWriteNew(const std::string& file, const std::string& folder,
                                     const Reason& why);
// what: "set the owner of", "copy the attributes to", "set the permissions of"...
[[nodiscard]] IoError CannotCarryOver(const std::string& file, const std::string& what,
                                      const std::string& folder, const Reason& why);
[[nodiscard]] IoError CannotFlushNew(const std::string& file, const std::string& folder,
                                     const Reason& why);
[[nodiscard]] IoError CannotName(const std::string& file, const std::string& folder,
                                 const Reason& why);
[[nodiscard]] IoError CannotReplace(const std::string& file, const Reason& why);
// The failure of a step that had to be undone (what, ending in ", "), and its undoing failed.
[[nodiscard]] IoError LeftBehind(const std::string& file, const std::string& what,
                                 const std::string& left, const Reason& why);
// What a LeftBehind after a put-back says was undone: the displaced file could not be looked
// at, was another program's, or had another program's write in it.
[[nodiscard]] std::string PutBackUnseen();
[[nodiscard]] std::string PutBackReplaced();
[[nodiscard]] std::string PutBackChanged();
[[nodiscard]] IoError CannotPutBack(const std::string& file, const std::string& now,
                                    const Reason& why);
// Not saved: the replacement moved the file aside, failed, and the file cannot go back.
[[nodiscard]] IoError MovedAsideNotBack(const std::string& file, const std::string& now,
                                        const Reason& why);

[[nodiscard]] std::string CannotRemoveOld(const std::string& file, const std::string& left,
                                          const Reason& why);
[[nodiscard]] std::string CannotCloseNew(const std::string& file, const Reason& why);
[[nodiscard]] std::string CannotFlushFolder(const std::string& file, const std::string& folder,
                                            const Reason& why);

// Refused before anything is written.
[[nodiscard]] IoError CannotWriteAtAll(const std::string& file, const Reason& why);
[[nodiscard]] IoError CannotWriteInPlace(const std::string& file, const Reason& why);
[[nodiscard]] IoError CannotCut(const std::string& file, const Reason& why);
[[nodiscard]] IoError CannotFlushInPlace(const std::string& file, const Reason& why);
[[nodiscard]] std::string WrittenButMoved(const std::string& file);
[[nodiscard]] std::string CannotKeepSetId(const std::string& file, const Reason& why);
[[nodiscard]] std::string CannotCloseInPlace(const std::string& file, const Reason& why);

}  // namespace says
}  // namespace tkx::platform
