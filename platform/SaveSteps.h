#pragma once
// The save's steps, as each system takes them, and the words the save uses for what happens on
// the way. The plan that runs the steps (Save.cpp) exists once, so that a promise it keeps holds
// on every system; a system only says how each step is done there and why it failed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "IoError.h"

namespace tkx::platform {

// How a step that the system may refuse came out. Refused leaves the old file as it was and
// nothing new beside it: the file itself can still be rewritten in place.
enum class Step { Done, Refused };

// Which way the file is saved.
enum class Way { NewFile, InPlace };

// One save of one file, opened by its name. Each step throws IoError (through the words below)
// when it fails in a way that leaves nothing to try; whatever a step made is removed when the
// object goes, unless the new file took the file's place.
class SaveSteps {
  public:
    SaveSteps() = default;
    SaveSteps(const SaveSteps&) = delete;
    SaveSteps& operator=(const SaveSteps&) = delete;
    virtual ~SaveSteps() = default;

    // The file as messages name it: as given, not a link's target.
    [[nodiscard]] virtual const std::string& File() const = 0;

    // InPlace where a new file could not take the old one's place: several names (a new file
    // would split them), no real folder to be found, a folder that keeps every name.
    [[nodiscard]] virtual Way Choose() = 0;

    // The new file's way: a new, empty file in the real file's folder that no kill leaves
    // behind where the system allows; its contents; what the old file carries (owner, rights,
    // attributes); flushed to disk; and given the name it takes the file's place from.
    [[nodiscard]] virtual Step CreateNewFile() = 0;
    virtual void WriteNewFile(std::string_view bytes) = 0;
    [[nodiscard]] virtual Step CarryOver() = 0;
    virtual void FlushNewFile() = 0;
    [[nodiscard]] virtual Step NameNewFile() = 0;

    // The file's contents, once the name (links followed) and, on the new file's way, the real
    // file's entry in its folder are seen to lead to the file that was opened. Throws Removed,
    // Replaced or LinkChanged otherwise.
    [[nodiscard]] virtual std::string LookAtTheLastMoment() = 0;

    // The new file takes the name. What the name gave up is then checked: another program's
    // file that came in after the look is put back, and the save refused (ReplacedAndKept).
    [[nodiscard]] virtual Step PutInPlace() = 0;

    // The file itself rewritten: opened again for the writes; part written at offset at, the
    // file cut to size where it is longer, flushed, given back what the write took from it
    // (set-id bits); and then whether it is still the file the name leads to.
    virtual void OpenForRewrite() = 0;
    virtual void Rewrite(std::string_view part, std::uint64_t at, std::uint64_t size) = 0;
    [[nodiscard]] virtual bool StillNamed() = 0;

    // Saved: what fails from here on is a warning.
    virtual void Finish() = 0;

    // A failure after the file was saved, kept with every one before it.
    void Warn(std::string warning);
    // Each warning on a line of its own; empty when there is none.
    [[nodiscard]] std::string Warnings() const;

  private:
    std::vector<std::string> warnings_;
};

// The steps of this system for the file of that name, opened for writing (a file the user may
// not write is refused, as a plain write would be), checked to be a regular file that still has
// a name. Throws CannotOpen, NotARegularFile or Removed.
[[nodiscard]] std::unique_ptr<SaveSteps> OpenForSave(const std::filesystem::path& name);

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
